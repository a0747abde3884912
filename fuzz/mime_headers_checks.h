// Properties of the received-header readers, whatever the sender wrote: RFC
// 2047 encoded words, media types with RFC 2231 parameters, and address
// lists. Shared by the fuzz target and the test that replays its corpus.
//
// Besides "never crashes, stays linear", each reader must read back what this
// program writes into an outgoing header from the same text: a subject, a
// file name parameter, a display name. Folding and unfolding may turn a run
// of blanks into one, and a name that is encoded and then holds an RFC 5322
// special after decoding is read by the comma split (both as the readers are
// meant to work), so those comparisons collapse blank runs or skip the case.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/utf8.h"
#include "protocols/mime/address_list.h"
#include "protocols/mime/encoded_word.h"
#include "protocols/mime/header_block.h"
#include "protocols/mime/media_type.h"
#include "protocols/outgoing/address_format.h"
#include "protocols/outgoing/header_word.h"
#include "require.h"

namespace corvane::fuzz {

namespace header_checks {

// The bytes as a one-line header text typed by a user: valid UTF-8, line
// breaks and other controls as blanks, trimmed.
inline std::string TypedText(std::string_view data) {
  std::string out;
  for (char c : utf8::Sanitize(data)) {
    auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
  }
  return std::string(TrimSpace(out));
}

inline std::string CollapseBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    bool blank = c == ' ' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The value of one field as the receiving side reads it after the sending
// side folded its line.
inline std::string ThroughHeaderLine(std::string_view name, std::string_view value) {
  std::string block = protocols::outgoing::FoldHeaderLine(std::string(name) + ": " + std::string(value));
  block += "\r\n\r\n";
  auto read = protocols::mime::ReadHeaderBlock(block);
  Require(read.has_value() && read->header.fields().size() == 1);
  return std::string(read->header.Get(name));
}

inline void CheckEncodedWords(std::string_view data) {
  using protocols::mime::DecodeMIMEHeader;
  std::string decoded = DecodeMIMEHeader(data);
  if (data.find("=?") == std::string_view::npos) Require(decoded == data);

  // A subject written by this program reads back as typed.
  std::string typed = TypedText(data);
  if (protocols::outgoing::NeedsEncodedWords(typed)) {
    std::string words = protocols::outgoing::EncodeHeaderWord(typed);
    Require(DecodeMIMEHeader(words) == typed);
    Require(DecodeMIMEHeader("Re: " + words + " [2]") == "Re: " + typed + " [2]");
    Require(CollapseBlanks(DecodeMIMEHeader(ThroughHeaderLine("Subject", words))) == CollapseBlanks(typed));
  }
}

inline void CheckMediaType(std::string_view data) {
  using protocols::mime::ParseMediaType;
  protocols::mime::MediaType mt = ParseMediaType(data);
  Require(mt.valid == !mt.type.empty());
  Require(ToLowerASCII(mt.type) == mt.type);
  std::unordered_set<std::string> names;
  for (const auto& [name, value] : mt.params) {
    Require(!name.empty() && ToLowerASCII(name) == name && name.find('*') == std::string::npos);
    Require(names.insert(name).second);
    Require(mt.Param(name).data() == value.data());
  }

  // A file name written by this program (encoded words when it is not
  // printable ASCII, else a quoted string) reads back as it was named.
  std::string typed = TypedText(data);
  if (typed.empty() || typed.find("=?") != std::string::npos) return;
  std::string param;
  if (protocols::outgoing::NeedsEncodedWords(typed)) {
    param = protocols::outgoing::EncodeHeaderWord(typed);
  } else {
    std::string quoted = protocols::outgoing::QuoteString(typed);
    param = quoted.substr(1, quoted.size() - 2);
  }
  std::string value = ThroughHeaderLine("Content-Disposition", "attachment; filename=\"" + param + "\"");
  protocols::mime::MediaType back = ParseMediaType(value);
  Require(back.valid && back.type == "attachment" && back.params_valid);
  Require(CollapseBlanks(protocols::mime::DecodeMIMEHeader(back.Param("filename"))) == CollapseBlanks(typed));
}

inline bool HasSpecial(std::string_view s) { return s.find_first_of("()<>[]:;@\\,\"") != std::string_view::npos; }

inline void CheckAddressList(std::string_view data) {
  using protocols::mime::ParseAddressList;
  for (const auto& a : ParseAddressList(data)) {
    (void)a;
  }
  if (auto strict = protocols::mime::ParseRFC5322AddressList(data)) {
    for (const auto& a : *strict) Require(a.Address.find('@') != std::string::npos);
  }

  // Display names written by this program read back as written.
  std::string name = TypedText(data);
  if (name.find("=?") != std::string::npos) return;
  if (protocols::outgoing::NeedsEncodedWords(name) && HasSpecial(name)) return;
  std::vector<models::EmailAddress> sent = {{name, "first.last@example.org"}, {"", "b@example.net"},
                                            {name, "c@[192.0.2.1]"}};
  std::vector<models::EmailAddress> got =
      ParseAddressList(ThroughHeaderLine("To", protocols::outgoing::detail::formatMIMEAddrList(sent)));
  Require(got.size() == sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    Require(got[i].Address == sent[i].Address);
    Require(CollapseBlanks(got[i].Name) == CollapseBlanks(sent[i].Name));
  }
}

}  // namespace header_checks

inline void CheckMIMEHeaders(std::string_view data) {
  header_checks::CheckEncodedWords(data);
  header_checks::CheckMediaType(data);
  header_checks::CheckAddressList(data);
}

}  // namespace corvane::fuzz
