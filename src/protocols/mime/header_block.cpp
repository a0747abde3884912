/*
 * Splits raw message bytes into header fields and the body behind them. One pass goes line by
 * line, starting a field at each name and folding indented lines into the field before, until a
 * blank line or the end of the data. A malformed line refuses the whole block instead of being
 * skipped. Lookups then search the fields in the order they were read.
 */
#include "protocols/mime/header_block.h"

#include <cstring>

#include "common/utf8.h"

namespace corvane::protocols::mime {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// RFC 5322 ftext: printable US-ASCII except the colon.
bool IsFieldNameByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 33 && u <= 126 && c != ':';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (IsBlank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

struct HeaderReader {
  static std::optional<HeaderRead> Read(std::string_view data) {
    HeaderRead out;
    auto& fields = out.header.fields_;
    size_t pos = 0;
    const size_t n = data.size();
    while (true) {
      // Data that ends without a blank line still counts as a header, with an empty body, provided
      // at least one field was read.
      if (pos >= n) {
        if (fields.empty()) return std::nullopt;
        out.body = data.substr(n);
        return out;
      }
      const char* nl = static_cast<const char*>(std::memchr(data.data() + pos, '\n', n - pos));
      size_t end = nl ? static_cast<size_t>(nl - data.data()) : n;
      size_t next = nl ? end + 1 : n;
      std::string_view line = data.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // A blank first line is accepted too: no fields, and everything after it is body.
      if (line.empty()) {
        out.body = data.substr(next);
        return out;
      }
      if (IsBlank(line.front())) {
        // Continuation of the previous field (folding).
        if (fields.empty()) return std::nullopt;
        std::string_view more = TrimBlanks(line);
        // A line of blanks only does not end the block; it is a continuation that adds nothing.
        if (!more.empty()) {
          std::string& v = fields.back().value;
          // The fold and its indentation shrink to one space, so "a", line break, tab, "b" reads
          // "a b".
          if (!v.empty()) v.push_back(' ');
          v.append(more);
        }
        pos = next;
        continue;
      }
      // The first colon separates, so "Subject : Re: x" gives the name "Subject" and the value
      // "Re: x".
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string_view name = line.substr(0, colon);
      // Obsolete syntax allows white space between the name and the colon.
      while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
      if (name.empty()) return std::nullopt;
      for (char c : name) {
        if (!IsFieldNameByte(c)) return std::nullopt;
      }
      fields.push_back({name, std::string(TrimBlanks(line.substr(colon + 1)))});
      pos = next;
    }
  }
};

std::optional<HeaderRead> ReadHeaderBlock(std::string_view data) { return HeaderReader::Read(data); }

// The first field of that name wins when it is repeated. A missing field and an empty one both
// give an empty view; the view points into this block's own strings.
std::string_view HeaderBlock::Get(std::string_view name) const {
  for (const auto& f : fields_) {
    if (EqualFoldASCII(f.name, name)) return f.value;
  }
  return {};
}

}  // namespace corvane::protocols::mime
