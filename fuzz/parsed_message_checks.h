// Properties every parse must have, whatever the input; shared by the fuzz
// target and the test that replays its corpus.
#pragma once

#include <string>
#include <string_view>

#include "protocols/mime/html_text.h"
#include "protocols/mime/message_parser.h"
#include "protocols/quote/quote_markup.h"
#include "require.h"

namespace corvane::fuzz {

inline void CheckParse(std::string_view raw) {
  using namespace corvane::protocols;
  mime::ParsedMessage m = mime::ParseRawMessage("F::1", raw);
  Require(m.Attachments.size() < static_cast<size_t>(mime::kMaxParts));
  for (size_t i = 0; i < m.Attachments.size(); ++i) {
    const auto& a = m.Attachments[i];
    Require(a.Size == static_cast<int64_t>(a.RawData.size()));
    Require(a.ID == "F::1::att-" + std::to_string(i + 1));
    Require(!a.Filename.empty());
  }
  // Bodies are built from the input: they never grow beyond a small factor
  // of it (charset decoding at most triples a byte, plus joining breaks).
  Require(m.TextBody.size() + m.HTMLBody.size() <= 4 * raw.size() + 16);
  Require(mime::MakeSnippet(m.TextBody) == m.Snippet || m.TextBody.empty());
  (void)quote::ExtractEmbeddableHTML(m.HTMLBody);
}

}  // namespace corvane::fuzz
