// Reply and forward quotes, the embeddable form of mail HTML and the sent
// document, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocols/quote/quote_markup.h"

namespace corvane::protocols::quote {
namespace {

// The header box up to and including the opening tag of its title row. Each expected string
// appends the title text and that row's closing tag itself. The comparison is byte for byte, so
// the line feed and the two spaces before the title row count as well.
const std::string kBoxStart =
    "<div style=\"margin:18px 0 12px 0; padding:10px 14px; background:#f5f6f8; border:1px solid #e5e7eb; "
    "border-radius:6px; font-family:'Segoe UI', 'Microsoft YaHei UI', sans-serif; font-size:12px; "
    "line-height:1.65; color:#4b5563;\">\n  <div style=\"font-weight:600; color:#374151; margin-bottom:4px;\">";
// Wrapper for quoted or composed plain text. Because of white-space:pre-wrap the line feeds of the
// text stay as they are and still show as line breaks, so the expected strings hold a raw line
// feed and no br tag.
const std::string kPreWrap =
    "<div style=\"white-space:pre-wrap; font-family:'Segoe UI', 'Microsoft YaHei UI', sans-serif; "
    "font-size:14px; line-height:1.65;\">";
const std::string kLabel = "<div><strong style=\"color:#666;\">";

// The sender name is padded with spaces and the subject and text contain markup characters, so
// trimming and escaping both show in the results. Recipients and the HTML body are left unset; a
// test that needs them fills in its own copy.
models::MailMessage Message() {
  models::MailMessage m;
  m.From = {"  Alice  ", "alice@example.com"};
  m.Subject = "Plan <A&B>";
  m.TextBody = "line <b>1</b>\nline 2";
  return m;
}

// With no To or Cc entries the two recipient rows are absent altogether rather than empty. The
// padded name comes out as "Alice", and the text body is escaped inside the pre-wrap wrapper
// because there is no HTML body.
TEST(BuildQuotedBlockHTML, ReplyWithoutRecipientsQuotesEscapedText) {
  std::string want = "<div class=\"corvane-quote-container\">" + kBoxStart +
                     "---------- 原始邮件 ----------</div>\n  " + kLabel +
                     "发件人：</strong>Alice &lt;alice@example.com&gt;</div>\n" + kLabel +
                     "发送时间：</strong>2024-12-03 09:05</div>\n" + kLabel +
                     "主题：</strong>Plan &lt;A&amp;B&gt;</div>\n</div>"
                     "<blockquote type=\"cite\" class=\"corvane-quoted-body\" style=\"margin:0; padding:0 0 0 12px; "
                     "border-left:3px solid #d0d7de; background:transparent; color:inherit;\">" +
                     kPreWrap + "line &lt;b&gt;1&lt;/b&gt;\nline 2</div></blockquote></div>";
  EXPECT_EQ(BuildQuotedBlockHTML("reply", "2024-12-03 09:05", Message()), want);
}

TEST(BuildQuotedBlockHTML, ForwardListsRecipientsAndEmbedsHTML) {
  models::MailMessage m = Message();
  m.From = {"", "o'neil@example.com"};
  m.To = std::vector<models::EmailAddress>{{"Bob", "bob@x.org"}, {" ", "c@x.org"}};
  m.Cc = std::vector<models::EmailAddress>{{"Dee", ""}};
  m.Subject = "";
  // The text body set by Message() is still there, so this also shows that HTML is preferred. Only
  // what lies inside the body element is embedded, unescaped and without a pre-wrap wrapper.
  m.HTMLBody = "<html><body><p>hi</p></body></html>";
  std::string want = "<div class=\"corvane-forward-container\">" + kBoxStart +
                     "---------- 转发邮件 ----------</div>\n  " + kLabel +
                     "发件人：</strong>o&#39;neil@example.com</div>\n" + kLabel + "发送时间：</strong>d</div>\n" +
                     kLabel + "收件人：</strong>Bob &lt;bob@x.org&gt;; c@x.org</div>\n" + kLabel +
                     "抄送：</strong>Dee &lt;&gt;</div>\n" + kLabel +
                     "主题：</strong></div>\n</div><div class=\"corvane-quoted-body\" style=\"margin-top:8px;\">"
                     "<p>hi</p></div></div>";
  EXPECT_EQ(BuildQuotedBlockHTML("forward", "d", m), want);
}

// The snippet is the last resort when both bodies are empty, and it is escaped like a text body.
// Only the end of the block is searched for, so the header rows do not matter here.
TEST(BuildQuotedBlockHTML, SnippetWhenNoBody) {
  models::MailMessage m;
  m.Snippet = "only \"snippet\"";
  std::string html = BuildQuotedBlockHTML("reply", "d", m);
  EXPECT_NE(html.find(kPreWrap + "only &#34;snippet&#34;</div></blockquote>"), std::string::npos) << html;
}

TEST(BuildQuotedPlainText, ReplyAndForward) {
  const std::string kSubject = "S";
  struct Case {
    const char* name;
    const char* mode;
    std::string text, html, snippet;
    std::string want;
  };
  // A reply splits the body at line feeds alone: "a\r\n\nb\n" gives "a\r", "", "b" and "", hence
  // four prefixed lines, with the carriage return kept in the first. An empty body is still one
  // empty piece and yields a single "> ". HTML reduced to text comes before the snippet. A forward
  // adds no prefix; it sets header rows and a blank line before the text.
  const std::vector<Case> cases = {
      {"reply quotes every line", "reply", "a\r\n\nb\n", "", "",
       "在 D，Alice <alice@example.com> 写道：\n> a\r\n> \n> b\n> "},
      {"reply to an empty body", "reply", "", "", "", "在 D，Alice <alice@example.com> 写道：\n> "},
      {"reply uses stripped HTML", "reply", "", "<p>x</p><p>y</p>", "s",
       "在 D，Alice <alice@example.com> 写道：\n> x\n> y"},
      {"forward", "forward", "", "", "snip",
       "---------- 转发邮件 ----------\n发件人：Alice <alice@example.com>\n发送时间：D\n主题：S\n\nsnip"},
  };
  for (const auto& c : cases) {
    models::MailMessage m = Message();
    m.From.Name = "Alice";
    m.Subject = kSubject;
    m.TextBody = c.text;
    m.HTMLBody = c.html;
    m.Snippet = c.snippet;
    EXPECT_EQ(BuildQuotedPlainText(c.mode, "D", m), c.want) << c.name;
  }
}

TEST(ComposeFullHTML, Document) {
  // The fixed shell around two variable parts: the content goes inside the reply div, the quote
  // after it. An empty quote still leaves its surrounding line feeds in place.
  auto doc = [](const std::string& content, const std::string& quote) {
    return "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n</head>\n"
           "<body style=\"margin:0; padding:0; font-family:'Segoe UI', 'Microsoft YaHei UI', sans-serif; "
           "font-size:14px; line-height:1.65;\">\n<div class=\"corvane-reply-body\">" +
           content + "</div>\n" + quote + "\n</body>\n</html>";
  };
  // HTML and text of nothing but white space count as empty, and a placeholder line takes their
  // place.
  EXPECT_EQ(ComposeFullHTML(" \n", "\t", ""), doc("<div><br></div>", ""));
  // Plain text is used only when the HTML is empty, and is then escaped and wrapped. In the next
  // check the HTML goes in as it is and the text is dropped. The quote is inserted unescaped, so
  // it must already be markup.
  EXPECT_EQ(ComposeFullHTML("", "a<b", "Q"), doc(kPreWrap + "a&lt;b</div>", "Q"));
  EXPECT_EQ(ComposeFullHTML("<p>new</p>", "ignored", "Q"), doc("<p>new</p>", "Q"));
}

struct EmbedCase {
  const char* name;
  std::string in;
  std::string want;
};

// Thousands of head blocks, every third of them also written in the body:
// only the others are kept in front, in order.
EmbedCase ManyBlocks() {
  std::string head, body, kept;
  for (int i = 0; i < 3000; ++i) {
    std::string block = "<style>.c" + std::to_string(i) + "{}</style>";
    head += block;
    // Blocks 0, 3, 6 and so on also go into the body, which makes 1000 repeated and 2000 kept. A
    // kept block is followed by a line feed; the copies in the body are not, so the two strings
    // are built differently.
    if (i % 3 == 0) {
      body += "<p>" + block + "</p>";
    } else {
      kept += block + "\n";
    }
  }
  return {"many blocks", "<head>" + head + "</head><body>" + body + "</body>", kept + body};
}

TEST(ExtractEmbeddableHTML, Documents) {
  using Case = EmbedCase;
  // A head block is dropped only if the body contains the same bytes, letter case included, even
  // in the middle of a longer block; two equal head blocks do not cancel each other. In the
  // wrapper the background comes before the body's own style, which is trimmed and ends in exactly
  // one semicolon: " color:red " becomes "color:red;", while "a:b;" gets no second one. Content of
  // a complete body keeps its outer spaces; a fragment is trimmed.
  const std::vector<Case> cases = {
      {"body colours become a wrapper",
       "<html><body BGCOLOR = '#fafafa' Style = \" color:red \"><p>x</p></body></html>",
       "<div style=\"background-color:#fafafa; color:red;\"><p>x</p></div>"},
      {"unquoted bgcolor, style ending in ;", "<body bgcolor=#fff style=\"a:b;\">c</body>",
       "<div style=\"background-color:#fff; a:b;\">c</div>"},
      {"only whole attribute names count", "<body data-bgcolor=red data-style=\"x\" style=\"y\">c</body>",
       "<div style=\"y;\">c</div>"},
      {"empty style adds nothing", "<body style=\"  \"> c </body>", " c "},
      {"head styles go first, body styles stay",
       "<html><head><style>p{}</style></head><body><style>b{}</style>x</body></html>",
       "<style>p{}</style>\n<style>b{}</style>x"},
      {"the same block twice is kept twice",
       "<head><STYLE>a{}</STYLE><style>a{}</style></head><body>y</body>",
       "<STYLE>a{}</STYLE>\n<style>a{}</style>\ny"},
      {"fragment without a complete body",
       "<!DOCTYPE html>\n<html lang=en><head><title>t</title><style>h{}</style></head><body class=x>\n <p>z</p>\n</html>",
       "<style>h{}</style>\n<p>z</p>"},
      {"plain fragment", "  <b>hi</b>  ", "<b>hi</b>"},
      {"a head block found inside a longer body block is not repeated",
       "<head><style>x{}</style></head><body><style>a<style>x{}</style>y</body>", "<style>a<style>x{}</style>y"},
      {"a body copy in other letter case does not count",
       "<head><style>p{}</style></head><body><STYLE>p{}</STYLE></body>", "<style>p{}</style>\n<STYLE>p{}</STYLE>"},
      {"a block across the body start tag is kept",
       "<style>q{}<body>x</style>z</body>", "<style>q{}<body>x</style>\nx</style>z"},
      {"without a body, a head block also in the rest is not repeated",
       "<head><style>a{}</style><style>b{}</style></head><div><style>a{}</style></div>",
       "<style>b{}</style>\n<div><style>a{}</style></div>"},
      {"bytes that are not UTF-8",
       "<head><style>p{font:\xCB\xCE}</style></head><body bgcolor=#f\xFF style=\"font:\xCB\xCE\">\xC4\xE3</body>",
       "<style>p{font:\xCB\xCE}</style>\n<div style=\"background-color:#f\xFF; font:\xCB\xCE;\">\xC4\xE3</div>"},
      ManyBlocks(),
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractEmbeddableHTML(c.in), c.want) << c.name;
}

TEST(FormatAddrText, Forms) {
  EXPECT_EQ(detail::formatAddrText(" ", "a@x"), "a@x");
  EXPECT_EQ(detail::formatAddrText("  Ann Lee ", "a@x"), "Ann Lee <a@x>");
  // Only a missing name drops the brackets; a missing address leaves them empty.
  EXPECT_EQ(detail::formatAddrText("Ann", ""), "Ann <>");
  EXPECT_EQ(detail::formatAddrListText({}), "");
}

}  // namespace
}  // namespace corvane::protocols::quote
