// Reader HTML preparation: the cleaning rules case by case, and the helpers
// they are built from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/reader/reader_css.h"
#include "services/reader/reader_html.h"
#include "services/reader/reader_rules.h"

namespace corvane::services {
namespace {

using namespace detail;

// The src expected wherever a remote img is blocked. The element and its other attributes stay, so
// "1x1 image stays without tracker blocking" still has its width and height. The expected strings
// splice this text in, so it has to match the output byte for byte.
constexpr const char* kGIF = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///ywAAAAAAQABAAACAUwAOw==";

// Builds an attachment that carries its content either as base64 text or as raw bytes. With b64
// empty the output must be encoded from raw: the bytes 01 02 in the Rules table come out as
// "AQI=". A raw value written as a plain literal ends at its first NUL.
models::MailAttachment Inline(std::string cid, std::string type, std::string b64, std::string raw = "") {
  models::MailAttachment a;
  a.ContentID = std::move(cid);
  a.MIMEType = std::move(type);
  a.DataB64 = std::move(b64);
  a.RawData = std::move(raw);
  return a;
}

// What lies between <body> and </body>.
std::string Body(const std::string& html) {
  // The tag is searched for without its closing bracket, so that a body element with attributes is
  // found too.
  size_t open = html.find("<body");
  // Searching from the body tag skips the brackets of the head. The first ">" found closes the
  // tag, because attribute values are written with &gt;. For an empty output both searches return
  // npos, the sum wraps to 0, and the function returns an empty string.
  size_t start = html.find('>', open) + 1;
  // The second argument of substr is a length, not an end position, hence the subtraction. Since
  // the body tag itself is cut away, a row about its attributes, such as "body background dropped
  // when remote", shows its effect through the count.
  return html.substr(start, html.rfind("</body>") - start);
}

// Rows fill these members by position, so a row that needs attachments must also write both counts
// and both flags before them, as in "0, 0, true, true, {...}".
struct Case {
  const char* name;
  std::string html;
  std::string want_body;  // exact text between <body> and </body>
  int trackers = 0;
  int remote = 0;
  // Both flags default to on, so a short row is tested under full blocking.
  bool block_trackers = true;
  bool block_remote = true;
  std::vector<models::MailAttachment> attachments = {};
};

// The comparison is with the exact text, so it also fixes how the tree is written out: attribute
// values gain double quotes, entities are normalised, and the tbody that an HTML parser inserts
// into a table appears in the expected result.
TEST(PrepareReaderHTML, Rules) {
  // The tracker test comes before the remote test. The same 1x1 http image gives 1 and 0 with both
  // flags on, 0 and 1 with only remote blocking, and stays untouched with neither. Content ids
  // match without regard to case, surrounding spaces or angle brackets, so "a" and "<A>" are one
  // id and the later attachment supplies the image. An attachment of a type that is not accepted,
  // such as SVG, behaves like an unknown id: the img stays but loses its src.
  const std::vector<Case> cases = {
      {"script and its content vanish", "<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"},
      {"iframe vanishes with its text", "<p>a<iframe>inside</iframe>b</p>", "<p>ab</p>"},
      {"unknown element gives way to its cleaned children",
       "<my-widget onclick=x><b onmouseover=y>bold</b><script>s</script>t</my-widget>", "<b>bold</b>t"},
      {"javascript href goes, text stays", "<a href=\"javascript:alert(1)\" onclick=\"x()\">go</a>", "<a>go</a>"},
      {"fragment href stays", "<a href=\"#top\">up</a>", "<a href=\"#top\">up</a>"},
      {"link attributes", "<a href=\" HTTPS://Ex.com/a?b=1&amp;c \" target=_blank rel=noopener name=n title=t data-x=1>l</a>",
       "<a href=\"HTTPS://Ex.com/a?b=1&amp;c\" target=\"_blank\" rel=\"noopener\" name=\"n\" title=\"t\">l</a>"},
      {"1x1 image is a tracker", "<img src=\"http://t.example/o.gif\" width=\"1\" height=\"1\">x", "x", 1, 0},
      {"1x1 image stays without tracker blocking, blocked as remote",
       "<img src=\"http://t.example/o.gif\" width=\"1\" height=\"1\">",
       std::string("<img src=\"") + kGIF + "\" width=\"1\" height=\"1\">", 0, 1, false, true},
      {"1x1 image stays with no blocking at all", "<img src=\"http://t.example/o.gif\" width=1 height=1>",
       "<img src=\"http://t.example/o.gif\" width=\"1\" height=\"1\">", 0, 0, false, false},
      {"style of 1px by 1px is a tracker", "<img src=\"a.png\" style=\"width:1px;height:1px\">", "", 1, 0},
      {"max-width:1px is not", "<img src=\"data:image/png;base64,AA==\" style=\"max-width:1px;height:1px\">",
       "<img src=\"data:image/png;base64,AA==\" style=\"max-width:1px;height:1px\">"},
      {"cid:pixel.gif names a pixel", "<img src=\"cid:pixel.gif\">", "", 1, 0},
      {"tracking host is a tracker", "<img src=\"https://x.list-manage.com/track/open?u=1\">", "", 1, 0},
      {"five remote references", "<img src=\"http://a/1.png\"><img src=\"https://a/2.png\"><img src=\"//a/3.png\">"
       "<table background=\"http://a/bg.png\"><tr><td style=\"background:url(http://a/4.png)\">c</td></tr></table>",
       std::string("<img src=\"") + kGIF + "\"><img src=\"" + kGIF + "\"><img src=\"" + kGIF +
           "\"><table><tbody><tr><td style=\"background:none\">c</td></tr></tbody></table>",
       0, 5},
      {"remote images kept when not blocking", "<img src=\"http://a/1.png\"><td background=\"http://a/bg.png\">",
       "<img src=\"http://a/1.png\">", 0, 0, true, false},
      {"cid image from an inline PNG", "<img src=\"cid:&lt;logo123&gt;\">", "<img src=\"data:image/png;base64,iVBORw==\">",
       0, 0, true, true, {Inline(" <LOGO123> ", "image/png; name=logo.png", "iVBORw==")}},
      {"cid image from raw bytes", "<img src=\"cid:logo\">", "<img src=\"data:image/jpeg;base64,AQI=\">", 0, 0, true,
       true, {Inline("<logo>", "image/jpg", "", "\x01\x02")}},
      {"cid SVG attachment loses its src", "<img src=\"cid:logo123\" alt=\"Logo\">", "<img alt=\"Logo\">", 0, 0, true,
       true, {Inline("<logo123>", "image/svg+xml", "PHN2Zz4=")}},
      {"later attachment with the same id wins", "<img src=\"cid:a\">", "<img src=\"data:image/gif;base64,Ng==\">", 0, 0,
       true, true, {Inline("a", "image/png", "NQ=="), Inline("<A>", "image/gif", "Ng==")}},
      {"unknown cid loses its src", "<img src=\"cid:none\">", "<img>"},
      {"data image/jpg accepted as written", "<img src=\"data:image/jpg;base64,/9j/\">",
       "<img src=\"data:image/jpg;base64,/9j/\">"},
      {"data text/html dropped", "<img src=\"data:text/html;base64,PHNjcmlwdD4=\">", "<img>"},
      {"relative and other schemes dropped", "<img src=\"a/b.png\"><img src=\"ftp://x/y\"><img src=\"\\\\evil\\x\">",
       "<img><img><img>"},
      {"behaviour clause removed", "<p style=\"color:red;behavior:url(x.htc)\">t</p>", "<p style=\"color:red;\">t</p>"},
      {"style holding only a comment dropped", "<p style=\"/* nothing */\">t</p>", "<p>t</p>"},
      {"event attributes in any case dropped", "<p OnClick=\"a\" oNmOuSeOvEr=\"b\" on=\"c\" id=\"k\">t</p>",
       "<p id=\"k\">t</p>"},
      {"disallowed attributes dropped", "<div data-x=1 tabindex=2 href=\"http://a\" src=\"http://b\" align=center>d</div>",
       "<div align=\"center\">d</div>"},
      {"control characters stripped from kept values", "<p title=\"a&#9;b&#1;c\">t</p>", "<p title=\"abc\">t</p>"},
      {"text is escaped", "<p>1 &lt; 2 &amp;&amp; 3 &gt; 2&nbsp;\"q\"</p>", "<p>1 &lt; 2 &amp;&amp; 3 &gt; 2&nbsp;\"q\"</p>"},
      {"attribute values are escaped", "<p title='say \"hi\" &amp; <b>'>t</p>",
       "<p title=\"say &quot;hi&quot; &amp; &lt;b&gt;\">t</p>"},
      {"comments removed", "<p>a<!-- <img src=x onerror=1> -->b</p>", "<p>ab</p>"},
      {"form content dropped", "<form action=\"http://x\"><input name=q><button>go</button></form>after", "after"},
      {"pre keeps a leading blank line", "<pre>\n\nline</pre>", "<pre>\n\nline</pre>"},
      {"body background dropped when remote", "<body background=\"http://a/bg.png\" bgcolor=\"#fff\">x</body>", "x", 0, 1},
  };
  for (const auto& c : cases) {
    models::MailMessage m;
    m.HTMLBody = c.html;
    m.Attachments = c.attachments;
    // The flags are passed in the order trackers, remote. Both are plain bools, so swapping them
    // would compile and quietly test the wrong setting.
    auto got = PrepareReaderHTML(c.block_trackers, c.block_remote, m);
    EXPECT_EQ(Body(got.html), c.want_body) << c.name;
    EXPECT_EQ(got.trackersRemoved, c.trackers) << c.name;
    EXPECT_EQ(got.remoteImagesBlocked, c.remote) << c.name;
  }
}

// Compares whole documents, since the doctype, the head and the html element lie outside what Body
// returns.
TEST(PrepareReaderHTML, Document) {
  models::MailMessage m;
  // A body of nothing but white space gives an empty string, not an empty document skeleton.
  m.HTMLBody = " \n\t ";
  auto empty = PrepareReaderHTML(true, true, m);
  EXPECT_EQ(empty.html, "");
  EXPECT_EQ(empty.trackersRemoved, 0);
  EXPECT_EQ(empty.remoteImagesBlocked, 0);

  // The doctype is kept with its identifiers (they choose the rendering
  // mode); a title's text stays in the head as plain text; a style element
  // keeps type="text/css" and its media only.
  m.HTMLBody =
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
      "<html lang=en><head><title>Hello</title><meta charset=utf-8>"
      "<style type=\" TEXT/CSS \" nonce=\"abc\" media=\"screen\">p{color:red}</style></head><body>x</body></html>";
  // The style type is trimmed and lower-cased before it is judged, so " TEXT/CSS " is accepted and
  // written as "text/css". The html element keeps lang, while the meta element leaves no trace.
  EXPECT_EQ(PrepareReaderHTML(true, true, m).html,
            "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
            "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
            "<html lang=\"en\"><head>Hello<style type=\"text/css\" media=\"screen\">p{color:red}</style></head>"
            "<body>x</body></html>");

  // Without a doctype none is added; a fragment gets the document around it.
  m.HTMLBody = "<b>x</b>";
  // A browser shows a document without a doctype in quirks mode, so adding one here would change
  // how the mail is laid out.
  EXPECT_EQ(PrepareReaderHTML(true, true, m).html, "<html><head></head><body><b>x</b></body></html>");
}

// Faults of the straightforward design, each with the input that showed it.
TEST(PrepareReaderHTML, MendedFaults) {
  // The expected text is the complete output because several rows change a style element in the
  // head, which Body would cut away.
  struct Fault {
    const char* name;
    std::string html;
    // Where a U+FFFD is followed by a letter such as b, d or e, the literal is split in two. A C++
    // hex escape takes every hex digit that follows, so "\xBD" joined to "b" would be read as one
    // longer number.
    std::string want;  // the whole output
    int remote = 0;
  };
  const std::vector<Fault> cases = {
      // Cleaning a style text can join "</style": every "<" in style text is
      // written as a CSS escape.
      {"comment inside a style end tag", "<style>a{}</sty/**/le><script>alert(1)</script></style>",
       "<html><head><style>a{}\\3c /style>\\3c script>alert(1)\\3c /script></style></head><body></body></html>"},
      {"import inside a style end tag", "<style></sty@import a;le><img src=x onerror=alert(1)></style>",
       "<html><head><style>\\3c /style>\\3c img src=x onerror=alert(1)></style></head><body></body></html>"},
      {"a quoted < stays a < for CSS", "<style>q::before{content:\"<\"}</style>",
       "<html><head><style>q::before{content:\"\\3c \"}</style></head><body></body></html>"},
      // CSS escapes and image-set() could carry a remote image past the
      // url() test.
      {"hex-escaped url(", "<p style=\"background:\\75 rl(http://evil/a.png)\">t</p>",
       "<html><head></head><body><p style=\"background:none\">t</p></body></html>", 1},
      {"escaped slashes inside url()", "<p style=\"background:url(\\2f\\2f evil/a.png)\">t</p>",
       "<html><head></head><body><p style=\"background:none\">t</p></body></html>", 1},
      {"image-set strings", "<p style=\"background:image-set('http://evil/a.png' 1x, url(//evil/b.png) 2x)\">t</p>",
       "<html><head></head><body><p style=\"background:image-set(none 1x, none 2x)\">t</p></body></html>", 2},
      {"-webkit-image-set in a style element",
       "<style>b{background:-webkit-image-set(\"https://evil/a.png\" 1x)}</style>",
       "<html><head><style>b{background:-webkit-image-set(none 1x)}</style></head><body></body></html>", 1},
      {"image-set fed by a custom property", "<style>b{--u:'http://evil/a';background:image-set(var(--u) 1x)}</style>",
       "<html><head><style>b{--u:'http://evil/a';background:none}</style></head><body></body></html>", 1},
      {"unterminated url( runs to the end", "<p style=\"background:url(http://evil/a.png\">t</p>",
       "<html><head></head><body><p style=\"background:none\">t</p></body></html>", 1},
      // template content and noscript content (raw text to a browser with
      // scripting on) are dropped with the element.
      {"template content", "<template><img src=x onerror=alert(1)><p>t</p></template>x",
       "<html><head></head><body>x</body></html>"},
      {"noscript content", "<p>a<noscript><img src=\"http://t.example/p.gif\"><b>no</b></noscript>b</p>",
       "<html><head></head><body><p>ab</p></body></html>"},
      // Its raw text ends at the first "</noscript", even inside what would
      // otherwise be an attribute value: what follows is markup.
      {"noscript ends where a browser ends it",
       "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></p></noscript>x",
       "<html><head></head><body><img>\"&gt;<p></p>x</body></html>"},
      // noembed, noframes and plaintext hold raw text: it is shown as
      // written, references and all, and plaintext keeps its lines.
      {"noembed and noframes text as written", "<p>a<noembed><b>x</b> &amp;</noembed>b<noframes>&lt;i&gt;</noframes></p>",
       "<html><head></head><body><p>a&lt;b&gt;x&lt;/b&gt; &amp;amp;b&amp;lt;i&amp;gt;</p></body></html>"},
      {"plaintext as a pre block", "<p>a<plaintext>\n<b>x</b>\n  &amp;</plaintext>",
       "<html><head></head><body><p>a</p><pre>\n\n&lt;b&gt;x&lt;/b&gt;\n  &amp;amp;&lt;/plaintext&gt;</pre></body></html>"},
      // Past eight blocks the parser leaves a link open around a new one;
      // written out, the inner <a> would close the outer one when parsed
      // again, so its text stays in the outer link.
      {"link inside a link", "<a href=\"#1\"><div><div><div><div><div><div><div><div><div><a href=\"#2\">x",
       "<html><head></head><body><a href=\"#1\"></a><div><a href=\"#1\"></a><div><a href=\"#1\"></a><div><a href=\"#1\"></a><div>"
       "<a href=\"#1\"></a><div><a href=\"#1\"></a><div><a href=\"#1\"></a><div><a href=\"#1\"></a><div>"
       "<a href=\"#1\"><div>x</div></a></div></div></div></div></div></div></div></div></body></html>"},
      // NUL and invalid UTF-8 never reach the output raw.
      {"NUL in text and attributes", std::string("<p title=\"a") + '\0' + "b\">c" + '\0' + "d&#0;e</p>",
       "<html><head></head><body><p title=\"a\xEF\xBF\xBD" "b\">c\xEF\xBF\xBD" "d\xEF\xBF\xBD" "e</p></body></html>"},
      {"invalid UTF-8", "<p title=\"\xFF\">\xC3(\xE2\x82</p>",
       "<html><head></head><body><p title=\"\xEF\xBF\xBD\">\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD</p></body></html>"},
      // The parser reads references past 2^31 as stray bytes or NUL; they
      // mean U+FFFD, and a url() holding one is still a remote one.
      {"references past U+10FFFF", "<p style=\"background:url(http://evil/a.png?&#x6AAAAAAAA;)\" title=\"a&#x80000000;b\">"
       "c&#99999999999d</p>",
       "<html><head></head><body><p style=\"background:none\" title=\"a\xEF\xBF\xBD" "b\">c\xEF\xBF\xBD" "d</p></body></html>", 1},
  };
  for (const auto& c : cases) {
    models::MailMessage m;
    m.HTMLBody = c.html;
    auto got = PrepareReaderHTML(true, true, m);
    // Exact text matters for the UTF-8 rows too: the cut-off sequence E2 82 must give two
    // replacement characters, one for each byte, while the "(" after a lone C3 survives.
    EXPECT_EQ(got.html, c.want) << c.name;
    // Each image-set() candidate counts separately, so "image-set strings" expects 2. When the
    // address comes from var() the candidates cannot be judged one by one, so the whole value
    // becomes none and counts once.
    EXPECT_EQ(got.remoteImagesBlocked, c.remote) << c.name;
  }
}

// Every reference to an inline image is a copy of it: the first of each
// image is served, further copies while the repeat budget lasts, and the
// rest are dropped as references to unknown images are, in markup and in
// CSS alike.
TEST(PrepareReaderHTML, InlineImageCopiesAreBudgeted) {
  models::MailMessage m;
  // One id has angle brackets and the other has none, yet both are found by the bare form used in
  // the body.
  m.Attachments = {Inline("<a@x>", "image/png", "AAAA"), Inline("b@x", "image/gif", "BBBB")};
  const std::string a = "data:image/png;base64,AAAA";  // 26 bytes
  const std::string b = "data:image/gif;base64,BBBB";
  // The order matters, as the budget is spent in document order. Image a is used three times, once
  // of them in CSS, so it has two repeats; image b comes last and is used once.
  m.HTMLBody = "<img src=cid:a@x><p style=\"background:url(cid:a@x)\">t</p><img src=cid:a@x><img src=cid:b@x>";
  ReaderLimits limits;
  // Two repeats of 26 bytes fill the budget exactly, so the limit is inclusive. The whole data URL
  // is charged, prefix included, not just its four characters of base64. The first copy of each
  // image costs nothing.
  limits.max_inline_image_repeat_bytes = 52;
  EXPECT_EQ(Body(PrepareReaderHTML(true, true, m, limits).html),
            "<img src=\"" + a + "\"><p style=\"background:url(&quot;" + a + "&quot;)\">t</p><img src=\"" + a +
                "\"><img src=\"" + b + "\">");
  // The repeat in the CSS takes 26 bytes and leaves 25, one too few for the next copy of a, so
  // that img loses its src. Image b is still served, as a first copy does not depend on what is
  // left.
  limits.max_inline_image_repeat_bytes = 51;
  EXPECT_EQ(Body(PrepareReaderHTML(true, true, m, limits).html),
            "<img src=\"" + a + "\"><p style=\"background:url(&quot;" + a + "&quot;)\">t</p><img><img src=\"" + b +
                "\">");
  // Without any budget both repeats go: the one in CSS turns into none and the one in markup loses
  // its src. First copies remain.
  limits.max_inline_image_repeat_bytes = 0;
  EXPECT_EQ(Body(PrepareReaderHTML(true, true, m, limits).html),
            "<img src=\"" + a + "\"><p style=\"background:none\">t</p><img><img src=\"" + b + "\">");
}

TEST(ReaderRules, URLsAndTypes) {
  // Every input goes through both functions, which shows that their accepted sets are apart: a
  // data: image is good as an image source but refused as a link, and an http address the other
  // way round.
  struct URLCase {
    const char* in;
    std::string href;  // "" when refused
    std::string data;  // "" when refused
  };
  const std::vector<URLCase> cases = {
      {"http://a.example/x", "http://a.example/x", ""},
      {" \tHTTPS://A.example/X\n", "HTTPS://A.example/X", ""},
      {"mailto:a@b.example", "mailto:a@b.example", ""},
      {"tel:+1", "tel:+1", ""},
      {"#frag", "#frag", ""},
      {"java\tscript:alert(1)", "", ""},
      {"\x01javascript:x", "", ""},
      {"//evil.example/x", "", ""},
      {"ftp://x", "", ""},
      {"", "", ""},
      {"data:image/png;base64,AAAA", "", "data:image/png;base64,AAAA"},
      {" DATA:Image/JPG ;base64,AAAA ", "", "DATA:Image/JPG ;base64,AAAA"},
      {"data:image/webp,raw", "", "data:image/webp,raw"},
      {"data:image/svg+xml;base64,AAAA", "", ""},
      {"data:text/html,<script>", "", ""},
      {"data:;base64,AAAA", "", ""},
      {"data:image/png", "", ""},
  };
  for (const auto& c : cases) {
    auto [href, href_ok] = sanitizeHrefURL(c.in);
    // The returned text is looked at only when the flag says it was accepted; a refusal is
    // compared as an empty string.
    EXPECT_EQ(href_ok ? href : "", c.href) << c.in;
    auto [data, data_ok] = sanitizeDataImageURL(c.in);
    EXPECT_EQ(data_ok ? data : "", c.data) << c.in;
  }

  // The normalised type and the verdict are separate results: SVG has a proper normal form but is
  // still not accepted.
  struct TypeCase {
    const char* in;
    const char* norm;
    bool safe;
  };
  // Parameters after ";" are cut off and the rest is trimmed and lower-cased. The alias image/jpg
  // becomes image/jpeg, which is why the raw-bytes attachment in the Rules table is served as
  // image/jpeg, whereas a data URL in the mail keeps the type it was written with.
  const std::vector<TypeCase> types = {
      {"image/PNG", "image/png", true},       {" image/jpg; name=a.jpg", "image/jpeg", true},
      {"image/gif", "image/gif", true},       {"image/webp", "image/webp", true},
      {"image/bmp", "image/bmp", true},       {"image/svg+xml", "image/svg+xml", false},
      {"text/html", "text/html", false},      {"", "", false},
  };
  for (const auto& t : types) {
    auto [norm, safe] = normalizeSafeRasterMIME(t.in);
    EXPECT_EQ(norm, t.norm) << t.in;
    EXPECT_EQ(safe, t.safe) << t.in;
  }
  // The length 8 is given because the literal contains a NUL: a, NUL, b, 1F, 7F, c, C3, A9. The
  // control bytes go, DEL included, while C3 A9 stays, since bytes above 7F are parts of UTF-8
  // characters.
  EXPECT_EQ(stripControlChars(std::string("a\0b\x1F\x7F" "c\xC3\xA9", 8)), "abc\xC3\xA9");
}

TEST(ReaderRules, TrackerImages) {
  struct TrackerCase {
    const char* name;
    std::vector<ReaderAttribute> attrs;
    bool tracker;
  };
  // Attribute sizes must be exactly 1 after trimming, so "1px" does not count there, while in a
  // style both width and height must be 1px. The max-width row guards against finding "width:1px"
  // inside a longer property name, and "opennphp" against treating the dot as a wildcard. Names in
  // the source match in any case.
  const std::vector<TrackerCase> cases = {
      {"1 by 1", {{"width", " 1 "}, {"height", "1"}}, true},
      {"1 by 2", {{"width", "1"}, {"height", "2"}}, false},
      {"1px written as a size", {{"width", "1px"}, {"height", "1px"}}, false},
      {"style 1px by 1px", {{"style", "border:0; WIDTH: 1px ;height:1px"}}, true},
      {"style max-width", {{"style", "max-width:1px;max-height:1px"}}, false},
      {"style 10px", {{"style", "width:10px;height:1px"}}, false},
      {"mailtrack in the source", {{"src", "https://MailTrack.io/x.png"}}, true},
      {"open.php", {{"src", "http://x/open.php?id=1"}}, true},
      {"opennphp is not open.php", {{"src", "http://x/opennphp"}}, false},
      {"pixel. and track.", {{"src", "http://pixel.example/a"}}, true},
      {"service host", {{"src", "https://u1.ct.SendGrid.net/wf/open?upn=x"}}, true},
      {"plain image", {{"src", "https://cdn.example/logo.png"}, {"width", "120"}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(isTrackerImage(c.attrs), c.tracker) << c.name;
}

TEST(SanitizeCSS, Steps) {
  // The table's key is the bare lower-case id, and 'cid:<LOGO>' in the rows below has to be
  // reduced to it before the lookup.
  InlineImageTable images = {{"logo", "data:image/png;base64,AAAA"}};
  struct CSSCase {
    const char* name;
    const char* in;
    const char* block;  // with remote images blocked
    // The two columns differ only in rows whose remote count is not zero. All other cleaning is
    // the same whether or not remote images are allowed.
    const char* allow;  // with remote images allowed
    int remote;         // counted when blocked
  };
  // An expression( or url( is taken up to the first ")", so nested brackets leave one behind:
  // "width:expression(alert(1));x:1" becomes "width:);x:1". Script schemes must be removed before
  // url( is looked for, because "urjavascript:l(" turns into "url(" by that removal. Escapes are
  // decoded only where they hide a keyword: ".\32xl\:p-4" has to stay, since a selector written as
  // ".2xl:p-4" would be invalid. With remote images allowed, a bare string in image() or
  // cross-fade() is wrapped in url().
  const std::vector<CSSCase> cases = {
      {"blank", "  \n ", "", "", 0},
      {"plain", "color:#333;font-size:14px", "color:#333;font-size:14px", "color:#333;font-size:14px", 0},
      {"comments", "a:1;/* x */b:2/**/", "a:1;b:2", "a:1;b:2", 0},
      {"import", "@import url(http://x/a.css);p{}", "p{}", "p{}", 0},
      {"expression", "width:expression(alert(1));x:1", "width:);x:1", "width:);x:1", 0},
      {"unterminated expression", "width:expression(alert(1", "width:", "width:", 0},
      {"binding", "-moz-binding:url(http://x/a.xml#b);x:1", ";x:1", ";x:1", 0},
      {"remote url", "background:url( \"http://x/a.png\" )", "background:none",
       "background:url( \"http://x/a.png\" )", 1},
      {"scheme-relative url", "background:url(//x/a.png)", "background:none", "background:url(//x/a.png)", 1},
      {"cid url", "background:url('cid:<LOGO>')", "background:url(\"data:image/png;base64,AAAA\")",
       "background:url(\"data:image/png;base64,AAAA\")", 0},
      {"unknown cid", "background:url(cid:nope)", "background:none", "background:none", 0},
      {"data url", "background:url(data:image/gif;base64,R0lG)", "background:url(\"data:image/gif;base64,R0lG\")",
       "background:url(\"data:image/gif;base64,R0lG\")", 0},
      {"data svg", "background:url(data:image/svg+xml,<svg/>)", "background:none", "background:none", 0},
      {"javascript url", "background:url(javascript:alert(1))", "background:none)", "background:none)", 0},
      {"relative url", "background:url(a.png)", "background:none", "background:none", 0},
      {"empty url", "background:url()", "background:none", "background:none", 0},
      {"script scheme text", "x:javascript:1;y:vbscript :2;z:data: text/html", "x:1;y:2;z:", "x:1;y:2;z:", 0},
      {"escaped keyword", "background:U\\72L(http://x/a.png)", "background:none", "background:UrL(http://x/a.png)",
       1},
      {"escaped import", "@\\69mport 'http://x/a.css';p{}", "p{}", "p{}", 0},
      {"escaped expression", "width:e\\78pression(alert(1))", "width:)", "width:)", 0},
      {"escapes of other names stay", ".\\32xl\\:p-4{color:red}", ".\\32xl\\:p-4{color:red}",
       ".\\32xl\\:p-4{color:red}", 0},
      {"a removal cannot join a url(", "background:urjavascript:l(http://x/a.png)", "background:none",
       "background:url(http://x/a.png)", 1},
      {"quote inside a data url", "background:url(data:image/png,a\"b)", "background:url(\"data:image/png,a\\\"b\")",
       "background:url(\"data:image/png,a\\\"b\")", 0},
      {"image() and cross-fade()", "a:image('http://x/1.png');b:cross-fade(\"//x/2.png\", url(cid:logo))",
       "a:image(none);b:cross-fade(none, url(\"data:image/png;base64,AAAA\"))",
       "a:image(url('http://x/1.png'));b:cross-fade(url(\"//x/2.png\"), url(\"data:image/png;base64,AAAA\"))", 2},
  };
  for (const auto& c : cases) {
    // The counter starts at zero for every row, so the figure belongs to this input alone.
    int remote = 0;
    EXPECT_EQ(sanitizeCSS(c.in, images, true, &remote), c.block) << c.name;
    EXPECT_EQ(remote, c.remote) << c.name;
    // The same input runs again with remote images allowed; nothing is blocked then, so this
    // counter must not move.
    int unused = 0;
    EXPECT_EQ(sanitizeCSS(c.in, images, false, &unused), c.allow) << c.name;
    EXPECT_EQ(unused, 0) << c.name;
  }
}

TEST(SanitizeCSS, Unescape) {
  // The space only ends the escape and is swallowed with it; if it were kept, the result would be
  // "u rl".
  EXPECT_EQ(cssUnescape("\\75 rl"), "url");
  EXPECT_EQ(cssUnescape("\\000075rl"), "url");  // six digits end the escape
  // A backslash before a character that is neither a hex digit nor a newline stands for that
  // character, so an escaped quote and an escaped backslash each lose one backslash.
  EXPECT_EQ(cssUnescape("a\\\"b\\\\c"), "a\"b\\c");
  // Zero, the surrogate D800 and 110000, which is just past the last code point, cannot be written
  // as characters in valid text. Each becomes U+FFFD, and the spaces that end the first two
  // escapes disappear.
  EXPECT_EQ(cssUnescape("x\\0 y\\D800 z\\110000"), "x\xEF\xBF\xBDy\xEF\xBF\xBDz\xEF\xBF\xBD");
  // A backslash before a newline continues a CSS string on the next line, so both characters
  // vanish.
  EXPECT_EQ(cssUnescape("line\\\ncontinued"), "linecontinued");
  // Each four-digit escape is ended by the next backslash, without a space, and gives one
  // character of three UTF-8 bytes.
  EXPECT_EQ(cssUnescape("\\5FAE\\8F6F\\96C5\\9ED1"), "微软雅黑");
}

}  // namespace
}  // namespace corvane::services
