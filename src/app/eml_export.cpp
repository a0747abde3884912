#include "app/eml_export.h"

#include "common/random.h"
#include "common/utf8.h"
#include "protocols/outgoing/header_word.h"
#include "protocols/outgoing/outgoing_mime.h"

namespace corvane::app {
namespace {

using protocols::outgoing::FoldHeaderLine;
using protocols::outgoing::NeedsEncodedWords;
using protocols::outgoing::QuoteString;

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kWordPrefix = "=?utf-8?q?";
constexpr std::string_view kWordSuffix = "?=";
// RFC 2047 section 2: an encoded word is at most 75 characters.
constexpr size_t kMaxWordChars = 75;
constexpr size_t kMaxEncodedChars = kMaxWordChars - 12;  // prefix and suffix

// RFC 2047 section 5 (3): inside a phrase a Q-encoded word may show only
// letters, digits and "!*+-/" as themselves.
bool IsLiteralInWord(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' || c == '*' ||
         c == '+' || c == '-' || c == '/';
}

void AppendQ(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (c == ' ') {
    out += '_';
  } else if (IsLiteralInWord(c)) {
    out += static_cast<char>(c);
  } else {
    out += '=';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
}

// A value as it may stand in a header line: its own CR, LF and NUL removed,
// so that received text cannot end the line and start another.
std::string HeaderSafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  }
  return out;
}

// RFC 5322 section 3.2.3: a display name holding one of these is not a run
// of atoms and must be a quoted string. The "." is left out: the obsolete
// phrase syntax (section 4.1) allows it, every reader takes "John Q. Public"
// as it is, and plain names are written unchanged.
bool HasSpecials(std::string_view s) {
  return s.find_first_of("()<>[]:;@\\,\"") != std::string_view::npos;
}

void AppendHeader(std::string& out, std::string_view name, std::string_view value) {
  std::string line;
  line.reserve(name.size() + 2 + value.size());
  line.append(name).append(": ").append(value);
  out += FoldHeaderLine(line);
  out += kCRLF;
}

void AppendLine(std::string& out, std::string_view line) {
  out += line;
  out += kCRLF;
}

// Only the content of a Content-ID: every surrounding angle bracket goes,
// one pair is put back.
std::string ContentIDValue(std::string_view stored) {
  std::string id = HeaderSafe(stored);
  std::string_view v = id;
  while (!v.empty() && (v.front() == '<' || v.front() == '>')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '<' || v.back() == '>')) v.remove_suffix(1);
  return "<" + std::string(v) + ">";
}

// One UTF-8 text part: its two header lines, the empty line, the Base64.
void AppendTextPart(std::string& out, std::string_view subtype, std::string_view text) {
  AppendLine(out, "Content-Type: text/" + std::string(subtype) + "; charset=utf-8");
  AppendLine(out, "Content-Transfer-Encoding: base64");
  out += kCRLF;
  out += wrapBase64(text);
}

void AppendBodyBlock(std::string& out, const models::MailMessage& m, const std::string& alt) {
  if (m.HTMLBody.empty()) {
    AppendTextPart(out, "plain", m.TextBody);
    return;
  }
  AppendLine(out, "Content-Type: multipart/alternative; boundary=\"" + alt + "\"");
  out += kCRLF;
  AppendLine(out, "--" + alt);
  AppendTextPart(out, "plain", m.TextBody);
  out += kCRLF;
  AppendLine(out, "--" + alt);
  AppendTextPart(out, "html", m.HTMLBody);
  out += kCRLF;
  AppendLine(out, "--" + alt + "--");
}

}  // namespace

std::string EncodeQWords(std::string_view text) {
  if (!NeedsEncodedWords(text)) return std::string(text);
  const std::string clean = utf8::Sanitize(text);
  std::string out;
  std::string word;
  std::string piece;
  std::string_view rest = clean;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += ' ';
    out.append(kWordPrefix).append(word).append(kWordSuffix);
    word.clear();
  };
  while (!rest.empty()) {
    // One code point at a time, so that no word ends inside a sequence.
    size_t len = utf8::Decode(rest).second;
    if (len == 0) len = 1;
    piece.clear();
    for (unsigned char c : rest.substr(0, len)) AppendQ(piece, c);
    if (word.size() + piece.size() > kMaxEncodedChars) flush();
    word += piece;
    rest.remove_prefix(len);
  }
  flush();
  return out;
}

std::string formatRFC2822Addr(std::string_view name, std::string_view address) {
  const std::string addr = HeaderSafe(address);
  const std::string display = HeaderSafe(name);
  if (TrimSpace(display).empty()) return "<" + addr + ">";
  std::string phrase;
  if (NeedsEncodedWords(display)) {
    phrase = EncodeQWords(display);
  } else if (HasSpecials(display)) {
    phrase = QuoteString(display);
  } else {
    phrase = display;
  }
  return phrase + " <" + addr + ">";
}

std::string formatRFC2822AddrList(const std::vector<models::EmailAddress>& list) {
  std::string out;
  for (const auto& a : list) {
    if (TrimSpace(a.Address).empty()) continue;
    if (!out.empty()) out += ", ";
    out += formatRFC2822Addr(a.Name, a.Address);
  }
  return out;
}

std::string wrapBase64(std::string_view bytes) { return protocols::outgoing::detail::wrapBase64(bytes); }

EMLBoundaries NewEMLBoundaries() {
  // The first 12 characters of a UUID's text: eight hex digits, the hyphen
  // and three more.
  return EMLBoundaries{"corvane_mixed_" + NewUUID().substr(0, 12), "corvane_alt_" + NewUUID().substr(0, 12)};
}

std::string BuildEML(const models::MailMessage& m, const std::vector<models::MailAttachment>& attachments,
                     const EMLBoundaries& b) {
  std::string out;
  AppendHeader(out, "From", formatRFC2822Addr(m.From.Name, m.From.Address));
  if (m.To) {
    if (std::string to = formatRFC2822AddrList(*m.To); !to.empty()) AppendHeader(out, "To", to);
  }
  if (m.Cc) {
    if (std::string cc = formatRFC2822AddrList(*m.Cc); !cc.empty()) AppendHeader(out, "Cc", cc);
  }
  AppendHeader(out, "Subject", EncodeQWords(HeaderSafe(m.Subject)));
  AppendHeader(out, "Date", protocols::outgoing::FormatRFC5322Date(m.Date));
  if (std::string id = HeaderSafe(m.MessageIDHeader); !id.empty()) AppendHeader(out, "Message-ID", id);
  AppendLine(out, "MIME-Version: 1.0");

  if (attachments.empty()) {
    AppendBodyBlock(out, m, b.alternative);
    return out;
  }
  AppendLine(out, "Content-Type: multipart/mixed; boundary=\"" + b.mixed + "\"");
  out += kCRLF;
  AppendLine(out, "--" + b.mixed);
  AppendBodyBlock(out, m, b.alternative);
  for (const auto& a : attachments) {
    // A quoted string, so that a double quote or backslash of an ASCII name
    // cannot end the parameter; encoded words hold neither.
    const std::string file_name = QuoteString(EncodeQWords(HeaderSafe(a.Filename)));
    const std::string type = HeaderSafe(a.MIMEType);
    out += kCRLF;
    AppendLine(out, "--" + b.mixed);
    AppendHeader(out, "Content-Type", (type.empty() ? std::string("application/octet-stream") : type) +
                                          "; name=" + file_name);
    AppendHeader(out, "Content-Disposition",
                 std::string(a.IsInline ? "inline" : "attachment") + "; filename=" + file_name);
    if (!a.ContentID.empty()) AppendHeader(out, "Content-ID", ContentIDValue(a.ContentID));
    AppendLine(out, "Content-Transfer-Encoding: base64");
    out += kCRLF;
    out += wrapBase64(a.RawData);
  }
  AppendLine(out, "--" + b.mixed + "--");
  return out;
}

}  // namespace corvane::app
