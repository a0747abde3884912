// Properties of the SMTP reply parser, whatever the server sends; shared by
// the fuzz target and the test that replays its corpus. The input is the
// server's byte stream, cut into lines at LF as the client's line reader
// does; after a refused line the parser is replaced, as a new connection
// would be.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "protocols/smtp/reply.h"
#include "require.h"

namespace corvane::fuzz {

namespace smtp_checks {

// An error or excerpt shows at most 120 code points, each at most 4 bytes
// (3 for a replaced byte), in quotes and with "...".
inline void CheckExcerpt(std::string_view line) {
  std::string e = protocols::smtp::Excerpt(line);
  Require(utf8::Valid(e));
  Require(e.size() <= 2 + 4 * 120 + 3);
  for (unsigned char c : e) Require(c >= 0x20 && c != 0x7F);
}

inline void CheckReply(const protocols::smtp::Reply& r, const std::vector<std::string_view>& fed) {
  Require(r.code >= 200 && r.code <= 559 && r.code % 100 <= 59);
  Require(!r.lines.empty() && r.lines.size() <= protocols::smtp::ReplyParser::kMaxLines);
  Require(r.lines.size() == fed.size());
  for (size_t i = 0; i < fed.size(); ++i) {
    Require(r.lines[i] == (fed[i].size() > 4 ? fed[i].substr(4) : std::string_view()));
  }
  std::string text = r.Text();
  Require(text.starts_with(std::to_string(r.code)));
  Require(protocols::smtp::ReplyError(r).Text() == text);
  Require(r.Positive() == (r.code < 400));
}

}  // namespace smtp_checks

inline void CheckSMTPReply(std::string_view data) {
  protocols::smtp::ReplyParser parser;
  std::vector<std::string_view> fed;
  while (!data.empty()) {
    size_t nl = data.find('\n');
    std::string_view line = data.substr(0, nl);
    data.remove_prefix(nl == std::string_view::npos ? data.size() : nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    smtp_checks::CheckExcerpt(line);
    fed.push_back(line);
    auto reply = parser.Feed(line);
    if (!reply) {
      Require(utf8::Valid(reply.error().Text()));
      parser = protocols::smtp::ReplyParser();
      fed.clear();
      continue;
    }
    if (!*reply) {
      Require(fed.size() <= protocols::smtp::ReplyParser::kMaxLines);
      continue;
    }
    smtp_checks::CheckReply(**reply, fed);
    fed.clear();
  }
}

}  // namespace corvane::fuzz
