/*
 * Turns an account and a send request into the bytes of one message. BuildOutgoingMIME first
 * checks the header values, parses the addresses and decodes the attachments, and returns the
 * first error it meets; only then does it write. The body grows from the inside out: the text
 * parts are closed into one string, inline parts are wrapped around that, and file parts go around
 * the result. The strings body and body_type change together, so each outer level can announce
 * what it encloses without knowing how it was made.
 */
#include "protocols/outgoing/outgoing_mime.h"

#include <cstdio>

#include "common/base64.h"
#include "common/random.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "protocols/outgoing/address_format.h"
#include "protocols/outgoing/envelope.h"
#include "protocols/outgoing/header_word.h"
#include "protocols/outgoing/message_id.h"

namespace corvane::protocols::outgoing {

namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr std::string_view kTextPart = "Content-Type: text/plain; charset=\"utf-8\"\r\n";
constexpr std::string_view kHTMLPart = "Content-Type: text/html; charset=\"utf-8\"\r\n";
constexpr std::string_view kBase64Line = "Content-Transfer-Encoding: base64\r\n";

// An attachment that has passed the checks, with its decoded content. source points into the
// request's attachment list, so a Part must not outlive the request.
struct Part {
  const models::OutgoingAttachment* source;
  std::string bytes;
};

// field only names the value in the error text.
Status CheckHeaderValue(std::string_view value, std::string_view field) {
  if (HasLineBreakOrNul(value)) return Fail(LineBreakError(field));
  return Ok();
}

// A file name as the value of a quoted MIME parameter: encoded words when it
// is not printable ASCII, otherwise the name with '"' and '\' escaped so that
// it cannot end the quoted string early.
std::string FilenameParam(std::string_view name) {
  std::string word = EncodeHeaderWord(name);
  if (NeedsEncodedWords(name)) return word;
  std::string quoted = QuoteString(word);
  // The outer quotes are cut off because AppendAttachment writes its own pair around the name.
  return quoted.substr(1, quoted.size() - 2);
}

// Strips every angle bracket at both ends: "<<a@b>" gives "a@b" and "<>" gives an empty string.
// Brackets in the middle stay.
std::string StripAngles(std::string_view id) {
  size_t b = 0, e = id.size();
  while (b < e && (id[b] == '<' || id[b] == '>')) ++b;
  while (e > b && (id[e - 1] == '<' || id[e - 1] == '>')) --e;
  return std::string(id.substr(b, e - b));
}

// Standard Base64 has no "-", so no line of an encoded body can look like a boundary line. kind
// keeps the boundaries of nested levels apart.
std::string Boundary(std::string_view kind) { return "corvane-" + std::string(kind) + "-" + RandomHex(8); }

void AppendHeader(std::string& out, std::string_view name, std::string_view value) {
  out += FoldHeaderLine(std::string(name) + ": " + std::string(value));
  out += kCRLF;
}

Result<std::string> AttachmentBytes(const models::OutgoingAttachment& a) {
  // RawData wins when both fields are filled. With both empty the attachment is an empty file, not
  // an error.
  if (!a.RawData.empty() || a.DataB64.empty()) return a.RawData;
  auto decoded = base64::Decode(a.DataB64);
  if (!decoded) {
    return Fail(Error::Wrap(decoded.error(), "附件 " + utf8::Sanitize(a.Filename) + " 的 Base64 数据无效"));
  }
  return std::move(*decoded);
}

void AppendBoundaryLine(std::string& out, std::string_view boundary) {
  out += "--";
  out += boundary;
  out += kCRLF;
}

// The "--" after the boundary is what ends a multipart; a reader would otherwise expect another
// part.
void AppendClosingLine(std::string& out, std::string_view boundary) {
  out += "--";
  out += boundary;
  out += "--";
  out += kCRLF;
}

// One Base64 text part of the alternative body.
void AppendTextPart(std::string& out, std::string_view boundary, std::string_view type_line, std::string_view text) {
  AppendBoundaryLine(out, boundary);
  out += type_line;
  out += kBase64Line;
  out += kCRLF;
  out += detail::wrapBase64(text);
  // MIME counts the line break before a boundary line as part of the boundary. wrapBase64 has
  // already ended its own last line, so this one can be given up to the boundary without touching
  // the data, and it is there even when the text is empty.
  out += kCRLF;
}

void AppendAttachment(std::string& out, std::string_view boundary, const Part& p, bool is_inline) {
  const auto& a = *p.source;
  std::string type = a.MIMEType.empty() ? "application/octet-stream" : a.MIMEType;
  std::string name = FilenameParam(a.Filename);
  AppendBoundaryLine(out, boundary);
  AppendHeader(out, "Content-Type", type + "; name=\"" + name + "\"");
  out += kBase64Line;
  if (is_inline) {
    // The brackets are removed and put back so that "logo" and "<logo>" in the request both come
    // out as "<logo>", the form in which HTML can refer to the part by a cid: URL.
    std::string cid = "<";
    cid.append(StripAngles(a.ContentID)).append(">");
    AppendHeader(out, "Content-ID", cid);
    AppendHeader(out, "Content-Disposition", "inline; filename=\"" + name + "\"");
  } else {
    AppendHeader(out, "Content-Disposition", "attachment; filename=\"" + name + "\"");
  }
  out += kCRLF;
  out += detail::wrapBase64(p.bytes);
  out += kCRLF;
}

}  // namespace

std::string detail::wrapBase64(std::string_view data) { return base64::EncodeWrapped(data, 76); }

std::string FormatRFC5322Date(const Time& t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  CivilTime c = t.Civil();
  int off = t.Offset();
  // The sign is taken first and the rest is worked out on the absolute value, since dividing a
  // negative offset would put a minus into both fields. An offset of -12600 seconds gives '-',
  // 12600 / 3600 = 3 and 210 % 60 = 30, printed as "-0330".
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", kDays[c.weekday % 7], c.day,
                kMonths[(c.month - 1) % 12], c.year, c.hour, c.minute, c.second, sign, off / 3600, off / 60 % 60);
  return buf;
}

Result<std::string> BuildOutgoingMIME(const models::MailAccount& account, const models::SendEmailRequest& req) {
  // Everything that reaches a header line is checked before anything is
  // built: the request may come from an assistant through the MCP server,
  // and a line break there would add header lines or SMTP commands.
  if (auto s = CheckHeaderValue(account.DisplayName, "发件人名称"); !s) return std::unexpected(s.error());
  // Only the address part is used from here; the name in the From line comes from DisplayName.
  auto from = ParseBareAddress(account.EmailAddress, "发件人地址");
  if (!from) return std::unexpected(from.error());
  if (from->address.empty()) return Fail("发件人地址为空");
  auto to = NormalizeAddressList(req.To, "收件人地址");
  if (!to) return std::unexpected(to.error());
  auto cc = NormalizeAddressList(req.Cc, "抄送地址");
  if (!cc) return std::unexpected(cc.error());
  // Parsed so that a bad Bcc address fails the build like any other; the result is not written
  // anywhere in the message.
  auto bcc = NormalizeAddressList(req.Bcc, "密送地址");
  if (!bcc) return std::unexpected(bcc.error());
  for (auto [value, field] : {std::pair<std::string_view, std::string_view>{req.Subject, "主题"},
                              {req.InReplyTo, "In-Reply-To"},
                              {req.References, "References"}}) {
    if (auto s = CheckHeaderValue(value, field); !s) return std::unexpected(s.error());
  }
  // An attachment marked inline but without a Content-ID cannot be referred to from the HTML, so
  // it joins the ordinary files. Both lists keep the order of the request.
  std::vector<Part> inlines, files;
  for (const auto& a : req.Attachments) {
    for (auto [value, field] : {std::pair<std::string_view, std::string_view>{a.Filename, "附件文件名"},
                                {a.MIMEType, "附件类型"},
                                {a.ContentID, "附件 Content-ID"}}) {
      if (auto s = CheckHeaderValue(value, field); !s) return std::unexpected(s.error());
    }
    auto bytes = AttachmentBytes(a);
    if (!bytes) return std::unexpected(bytes.error());
    (a.IsInline && !a.ContentID.empty() ? inlines : files).push_back({&a, std::move(*bytes)});
  }

  std::string out;
  AppendHeader(out, "From", detail::formatMIMEAddr(account.DisplayName, from->address));
  // A message with Bcc recipients only gets neither a To nor a Cc line.
  if (!to->empty()) AppendHeader(out, "To", detail::formatMIMEAddrList(*to));
  if (!cc->empty()) AppendHeader(out, "Cc", detail::formatMIMEAddrList(*cc));
  AppendHeader(out, "Subject", EncodeHeaderWord(req.Subject));
  AppendHeader(out, "Date", FormatRFC5322Date(Time::Now()));
  // A new id is drawn on each call, so building the same request twice gives two messages with
  // different ids.
  AppendHeader(out, "Message-ID", NewMessageID());
  if (auto v = TrimSpace(req.InReplyTo); !v.empty()) AppendHeader(out, "In-Reply-To", v);
  if (auto v = TrimSpace(req.References); !v.empty()) AppendHeader(out, "References", v);
  out += "MIME-Version: 1.0\r\n";
  AppendHeader(out, "X-Mailer", kMailer);

  const std::string alt = Boundary("alt");
  std::string body;
  // The text part is written even when it is empty, and it comes before the HTML because mail
  // readers prefer the last alternative they can show.
  AppendTextPart(body, alt, kTextPart, req.TextBody);
  if (!TrimSpace(req.HTMLBody).empty()) AppendTextPart(body, alt, kHTMLPart, req.HTMLBody);
  AppendClosingLine(body, alt);
  std::string body_type = "multipart/alternative; boundary=\"" + alt + "\"";

  if (!inlines.empty()) {
    const std::string rel = Boundary("rel");
    std::string related;
    AppendBoundaryLine(related, rel);
    // This must use body_type before it is replaced below: the alternative body becomes the first
    // part of the related one, which readers take as the root that the inline parts belong to.
    AppendHeader(related, "Content-Type", body_type);
    related += kCRLF;
    related += body;
    for (const auto& p : inlines) AppendAttachment(related, rel, p, true);
    AppendClosingLine(related, rel);
    body = std::move(related);
    body_type = "multipart/related; boundary=\"" + rel + "\"";
  }

  // Without files, the type built so far becomes the type of the whole message, and the blank line
  // after it ends the header block.
  if (files.empty()) {
    AppendHeader(out, "Content-Type", body_type);
    out += kCRLF;
    out += body;
    return out;
  }
  // With text, HTML, one inline image and one file, the nesting is mixed(related(alternative(text,
  // HTML), image), file). The enclosed body brings its own closing line, so only the mixed level
  // is closed here.
  const std::string mix = Boundary("mix");
  AppendHeader(out, "Content-Type", "multipart/mixed; boundary=\"" + mix + "\"");
  out += kCRLF;
  AppendBoundaryLine(out, mix);
  AppendHeader(out, "Content-Type", body_type);
  out += kCRLF;
  out += body;
  for (const auto& p : files) AppendAttachment(out, mix, p, false);
  AppendClosingLine(out, mix);
  return out;
}

}  // namespace corvane::protocols::outgoing
