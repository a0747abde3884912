/*
 * Builds the quote below a reply or forward, as HTML or as plain text, and the full HTML page that
 * holds the user's new text above it. Plain text taken from a message or the composer is escaped
 * before it enters markup, while HTML bodies stay markup and are cut down by
 * ExtractEmbeddableHTML. The quote block has to be made first, because ComposeFullHTML takes it as
 * a finished string. Nothing is kept between calls.
 */
#include "protocols/quote/quote_markup.h"

#include "common/utf8.h"
#include "protocols/mime/html_text.h"

namespace corvane::protocols::quote {

namespace {

// Placed inside style attributes delimited by double quotes, so the font names must keep single
// quotes; the closing semicolon lets further declarations follow.
constexpr std::string_view kFontFamily = "font-family:'Segoe UI', 'Microsoft YaHei UI', sans-serif;";

// The pre-wrap style keeps line breaks and runs of spaces, so the text needs escaping but no <br>
// tags.
std::string PreWrapDiv(std::string_view text) {
  std::string out = "<div style=\"white-space:pre-wrap; ";
  out.append(kFontFamily);
  out.append(" font-size:14px; line-height:1.65;\">");
  out.append(EscapeHTML(text));
  out.append("</div>");
  return out;
}

bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

// Only value is escaped. label goes in as markup and must be a literal from this code.
std::string HeaderLine(std::string_view label, std::string_view value) {
  std::string out = "<div><strong style=\"color:#666;\">";
  out.append(label);
  out.append("</strong>");
  out.append(EscapeHTML(value));
  out.append("</div>");
  return out;
}

}  // namespace

// Each input byte is looked at once, so the "&" of a reference just written is not escaped again,
// but text that already holds "&lt;" becomes "&amp;lt;". Bytes of multi-byte UTF-8 characters
// match no case and are copied.
std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) {
    switch (c) {
      case '&': out.append("&amp;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      case '\'': out.append("&#39;"); break;
      case '"': out.append("&#34;"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The result is plain text with bare angle brackets; HTML callers have to escape it, as HeaderLine
// does.
std::string detail::formatAddrText(std::string_view name, std::string_view address) {
  std::string_view trimmed = TrimSpace(name);
  if (trimmed.empty()) return std::string(address);
  std::string out(trimmed);
  out.append(" <");
  out.append(address);
  out.push_back('>');
  return out;
}

std::string detail::formatAddrListText(const std::vector<models::EmailAddress>& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out.append("; ");
    out.append(detail::formatAddrText(list[i].Name, list[i].Address));
  }
  return out;
}

std::string BuildQuotedBlockHTML(std::string_view mode, std::string_view date,
                                 const models::MailMessage& message) {
  bool forward = mode == kModeForward;
  std::string lines = HeaderLine("发件人：", detail::formatAddrText(message.From.Name, message.From.Address));
  lines.append("\n").append(HeaderLine("发送时间：", date));
  // A missing list and an empty one both give an empty string, which leaves the line out. The
  // subject line appears even when the subject is empty.
  std::string to = message.To ? detail::formatAddrListText(*message.To) : std::string();
  if (!to.empty()) lines.append("\n").append(HeaderLine("收件人：", to));
  std::string cc = message.Cc ? detail::formatAddrListText(*message.Cc) : std::string();
  if (!cc.empty()) lines.append("\n").append(HeaderLine("抄送：", cc));
  lines.append("\n").append(HeaderLine("主题：", message.Subject));

  std::string box =
      "<div style=\"margin:18px 0 12px 0; padding:10px 14px; background:#f5f6f8; border:1px solid "
      "#e5e7eb; border-radius:6px; ";
  box.append(kFontFamily);
  box.append(" font-size:12px; line-height:1.65; color:#4b5563;\">\n  ");
  box.append("<div style=\"font-weight:600; color:#374151; margin-bottom:4px;\">---------- ");
  box.append(forward ? "转发邮件" : "原始邮件");
  box.append(" ----------</div>\n  ");
  box.append(lines);
  box.append("\n</div>");

  std::string body;
  if (!IsBlank(message.HTMLBody)) {
    body = ExtractEmbeddableHTML(message.HTMLBody);
  } else {
    // The snippet stands in only when TextBody has no bytes at all; one of spaces alone is still
    // quoted.
    body = PreWrapDiv(message.TextBody.empty() ? message.Snippet : message.TextBody);
  }

  std::string out;
  if (forward) {
    out = "<div class=\"corvane-forward-container\">" + box +
          "<div class=\"corvane-quoted-body\" style=\"margin-top:8px;\">" + body + "</div></div>";
  } else {
    // Mail programs recognise a blockquote of type "cite" as quoted text; a forwarded body sits in
    // a plain div instead.
    out = "<div class=\"corvane-quote-container\">" + box +
          "<blockquote type=\"cite\" class=\"corvane-quoted-body\" style=\"margin:0; padding:0 0 0 "
          "12px; border-left:3px solid #d0d7de; background:transparent; color:inherit;\">" +
          body + "</blockquote></div>";
  }
  return out;
}

std::string BuildQuotedPlainText(std::string_view mode, std::string_view date,
                                 const models::MailMessage& message) {
  std::string body;
  // Plain text comes first here, the reverse of the HTML quote, and HTML is stripped of its tags
  // only when there is no text.
  if (!message.TextBody.empty()) body = message.TextBody;
  else if (!message.HTMLBody.empty()) body = mime::StripHTML(message.HTMLBody);
  else body = message.Snippet;
  std::string from = detail::formatAddrText(message.From.Name, message.From.Address);

  if (mode == kModeForward) {
    std::string out = "---------- 转发邮件 ----------\n发件人：";
    out.append(from).append("\n发送时间：").append(date).append("\n主题：").append(message.Subject);
    out.append("\n\n").append(body);
    return out;
  }
  // The first line gets its mark here and each later one after its line feed: "a\nb" gives "> a\n>
  // b". A body ending in a line feed leaves a last "> " with nothing after it, and so does an
  // empty body.
  std::string quoted = "> ";
  for (char c : body) {
    quoted.push_back(c);
    if (c == '\n') quoted.append("> ");
  }
  std::string out = "在 ";
  out.append(date).append("，").append(from).append(" 写道：\n").append(quoted);
  return out;
}

std::string ComposeFullHTML(std::string_view html_content, std::string_view text_content,
                            std::string_view quote_block) {
  std::string content;
  // The composer's HTML may be a whole document, whose own html and body tags cannot be nested in
  // the page built below. With no HTML or text, an empty line keeps the reply area visible.
  if (!IsBlank(html_content)) content = ExtractEmbeddableHTML(html_content);
  else if (!IsBlank(text_content)) content = PreWrapDiv(text_content);
  else content = "<div><br></div>";

  std::string out =
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n</head>\n"
      "<body style=\"margin:0; padding:0; ";
  out.append(kFontFamily);
  out.append(" font-size:14px; line-height:1.65;\">\n<div class=\"corvane-reply-body\">");
  out.append(content);
  out.append("</div>\n");
  // Inserted unescaped and outside the reply div, so it must already be finished markup; an empty
  // block leaves only a blank line.
  out.append(quote_block);
  out.append("\n</body>\n</html>");
  return out;
}

}  // namespace corvane::protocols::quote
