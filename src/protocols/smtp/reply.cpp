/*
 * Turns reply lines into a Reply one at a time, and renders replies and raw server text for error
 * messages. Feed gathers lines in pending_ until one has no hyphen after its code, then hands the
 * reply over and starts afresh. Malformed lines are quoted through Excerpt, which keeps the error
 * text short and printable.
 */
#include "protocols/smtp/reply.h"

#include "common/utf8.h"

namespace corvane::protocols::smtp {

std::string Reply::Text() const {
  std::string out = std::to_string(code);
  for (const auto& l : lines) {
    if (l.empty()) continue;
    out += ' ';
    out += l;
  }
  return out;
}

Error ReplyError(const Reply& reply) { return Error(reply.Text()); }

std::string Excerpt(std::string_view text) {
  constexpr size_t kMax = 120;
  std::string clean = utf8::Sanitize(utf8::Prefix(text, kMax));
  for (char& c : clean) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would turn into question marks.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  std::string out = "\"" + clean + "\"";
  if (utf8::Length(text) > kMax) out += "...";
  return out;
}

Result<std::optional<Reply>> ReplyParser::Feed(std::string_view line) {
  auto malformed = [&] { return Fail("smtp: malformed reply " + Excerpt(line)); };
  if (line.size() < 3) return malformed();
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return malformed();
    code = code * 10 + (line[i] - '0');
  }
  // RFC 5321 section 4.2: the first digit is 2 to 5, the second 0 to 5.
  if (line[0] < '2' || line[0] > '5' || line[1] > '5') return malformed();
  bool last = true;
  if (line.size() > 3) {
    if (line[3] == '-') {
      last = false;
    } else if (line[3] != ' ') {
      return malformed();
    }
  }
  if (!pending_.lines.empty() && code != pending_.code) {
    return Fail("smtp: reply code changed within a multi-line reply " + Excerpt(line));
  }
  if (pending_.lines.size() >= kMaxLines) return Fail("smtp: reply has too many lines");
  pending_.code = code;
  // "250-" stores an empty text, so pending_.lines is non-empty and the next line's code is still
  // checked against 250.
  pending_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
  if (!last) return std::optional<Reply>();
  Reply done = std::move(pending_);
  pending_ = Reply();
  return std::optional<Reply>(std::move(done));
}

}  // namespace corvane::protocols::smtp
