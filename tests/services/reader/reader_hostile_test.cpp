// Reader HTML preparation against hostile mail: every output is parsed again
// as a browser would parse it, and the tree must hold nothing that can run
// script and, with remote images blocked, nothing that loads a remote
// resource. The corpus was written for this project.
#include <gtest/gtest.h>
#include <gumbo.h>

#include <set>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "services/reader/reader_html.h"

namespace corvane::services {
namespace {

const std::set<std::string> kAllowedTags = {
    "html",  "head",    "body",    "style",   "div",     "span",       "p",       "br",     "hr",      "pre",
    "code",  "blockquote", "q",    "cite",    "abbr",    "address",    "time",    "h1",     "h2",      "h3",
    "h4",    "h5",      "h6",      "b",       "i",       "u",          "s",       "strong", "em",      "small",
    "big",   "sub",     "sup",     "mark",    "del",     "ins",        "strike",  "tt",     "font",    "center",
    "a",     "img",     "ul",      "ol",      "li",      "dl",         "dt",      "dd",     "table",   "thead",
    "tbody", "tfoot",   "tr",      "th",      "td",      "caption",    "colgroup", "col",   "header",  "footer",
    "main",  "section", "article", "aside",   "nav",     "figure",     "figcaption", "details", "summary", "wbr",
    "bdi",   "bdo",
};
const std::set<std::string> kAllowedAttributes = {
    "id",    "class",  "style",   "title",  "dir",    "lang",   "align",       "valign",      "width",
    "height", "bgcolor", "color", "border", "cellpadding", "cellspacing", "colspan", "rowspan", "nowrap",
    "face",  "size",   "start",   "role",   "aria-label", "aria-hidden",
};

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// CSS as a browser reads names and URLs: escapes resolved, case folded.
std::string PlainCSS(const std::string& css) {
  std::string out;
  for (size_t i = 0; i < css.size(); ++i) {
    if (css[i] != '\\' || i + 1 >= css.size()) {
      out.push_back(css[i]);
      continue;
    }
    size_t j = i + 1;
    unsigned long cp = 0;
    size_t digits = 0;
    while (j < css.size() && digits < 6 && std::isxdigit(static_cast<unsigned char>(css[j]))) {
      cp = cp * 16 + static_cast<unsigned long>(std::stoi(std::string(1, css[j]), nullptr, 16));
      ++j, ++digits;
    }
    if (digits == 0) {
      out.push_back(css[j]);
      i = j;
      continue;
    }
    if (j < css.size() && css[j] == ' ') ++j;
    out.push_back(cp < 0x80 ? static_cast<char>(cp) : '?');
    i = j - 1;
  }
  return Lower(out);
}

bool Remote(std::string_view value) {
  std::string lower = Lower(std::string(value));
  std::string_view v = lower;
  while (!v.empty() && (v.front() == ' ' || v.front() == '"' || v.front() == '\'' || v.front() == '\t')) v.remove_prefix(1);
  return v.starts_with("http:") || v.starts_with("https:") || v.starts_with("//") || v.starts_with("\\\\");
}

void CheckCSS(const std::string& where, const std::string& css, bool block_remote, std::vector<std::string>& bad) {
  std::string plain = PlainCSS(css);
  for (const char* word : {"expression(", "behavior", "-moz-binding", "javascript:", "vbscript:"}) {
    if (plain.find(word) != std::string::npos) bad.push_back(where + ": " + word + " in " + css);
  }
  // An @import rule ("@importurl(x)" is another, unknown, at-rule).
  for (size_t at = plain.find("@import"); at != std::string::npos; at = plain.find("@import", at + 1)) {
    char next = at + 7 < plain.size() ? plain[at + 7] : ' ';
    if (!std::isalnum(static_cast<unsigned char>(next)) && next != '-' && next != '_')
      bad.push_back(where + ": @import in " + css);
  }
  if (!block_remote) return;
  for (size_t at = plain.find("url("); at != std::string::npos; at = plain.find("url(", at + 1)) {
    if (Remote(std::string_view(plain).substr(at + 4))) bad.push_back(where + ": remote url in " + css);
  }
  for (const char* fn : {"image-set(", "image(", "cross-fade(", "src("}) {
    for (size_t at = plain.find(fn); at != std::string::npos; at = plain.find(fn, at + 1)) {
      std::string body = plain.substr(at, plain.find(')', at) - at);
      if (body.find("var(") != std::string::npos || body.find("attr(") != std::string::npos)
        bad.push_back(where + ": image function fed by a variable in " + css);
      for (size_t q = body.find_first_of("\"'"); q != std::string::npos; q = body.find_first_of("\"'", q + 1)) {
        if (Remote(std::string_view(body).substr(q))) bad.push_back(where + ": remote image string in " + css);
      }
    }
  }
}

bool SafeRasterData(const std::string& v) {
  std::string l = Lower(v);
  for (const char* t : {"data:image/png", "data:image/jpeg", "data:image/jpg", "data:image/gif", "data:image/webp",
                        "data:image/bmp"})
    if (l.starts_with(t) && (l.size() == std::string(t).size() || l[std::string(t).size()] == ';' ||
                             l[std::string(t).size()] == ',' || l[std::string(t).size()] == ' '))
      return true;
  return false;
}

// Everything in the re-parsed tree that could run script or, with blocking
// on, load a remote resource.
std::vector<std::string> Problems(const std::string& html, bool block_remote) {
  std::vector<std::string> bad;
  if (html.find('\0') != std::string::npos) bad.push_back("NUL in the output");
  if (!utf8::Valid(html)) bad.push_back("invalid UTF-8 in the output");
  GumboOutput* out = gumbo_parse(html.c_str());
  std::vector<const GumboNode*> todo = {out->document};
  while (!todo.empty()) {
    const GumboNode* n = todo.back();
    todo.pop_back();
    if (n->type == GUMBO_NODE_TEMPLATE) bad.push_back("template element");
    if (n->type == GUMBO_NODE_DOCUMENT) {
      for (unsigned i = 0; i < n->v.document.children.length; ++i)
        todo.push_back(static_cast<const GumboNode*>(n->v.document.children.data[i]));
      continue;
    }
    if (n->type != GUMBO_NODE_ELEMENT) continue;
    const GumboElement& el = n->v.element;
    std::string name = el.tag == GUMBO_TAG_UNKNOWN ? "unknown" : gumbo_normalized_tagname(el.tag);
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML) bad.push_back("foreign element " + name);
    if (!kAllowedTags.contains(name)) bad.push_back("element " + name);
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      std::string key = Lower(a->name);
      std::string value = a->value;
      std::string where = name + "[" + key + "]";
      if (key.starts_with("on")) bad.push_back("event attribute " + where);
      if (key == "style") CheckCSS(where, value, block_remote, bad);
      if (kAllowedAttributes.contains(key)) continue;
      if (name == "a" && (key == "target" || key == "rel" || key == "name")) continue;
      if (name == "a" && key == "href") {
        std::string l = Lower(value);
        if (!(l.starts_with("http://") || l.starts_with("https://") || l.starts_with("mailto:") ||
              l.starts_with("tel:") || l.starts_with("#")))
          bad.push_back("link " + value);
        continue;
      }
      if (name == "img" && key == "alt") continue;
      if ((name == "img" && key == "src") || key == "background") {
        if (!SafeRasterData(value) && (block_remote || !Remote(value))) bad.push_back(where + " = " + value);
        continue;
      }
      if (name == "style" && (key == "type" || key == "media")) continue;
      bad.push_back("attribute " + where);
    }
    if (name == "style") {
      for (unsigned i = 0; i < el.children.length; ++i) {
        const auto* c = static_cast<const GumboNode*>(el.children.data[i]);
        if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_WHITESPACE)
          CheckCSS("style element", c->v.text.text, block_remote, bad);
      }
    }
    for (unsigned i = 0; i < el.children.length; ++i) todo.push_back(static_cast<const GumboNode*>(el.children.data[i]));
  }
  gumbo_destroy_output(&kGumboDefaultOptions, out);
  return bad;
}

struct Hostile {
  const char* name;
  std::string html;
  int trackers = 0;  // with both kinds of blocking on
  int remote = 0;
};

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

const std::vector<Hostile>& Corpus() {
  static const std::vector<Hostile> corpus = {
      // Script inside SVG and MathML, and the parser's ways out of them.
      {"svg script", "<svg><script>alert(1)</script><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>"},
      {"svg foreignObject", "<svg><foreignObject><img src=x onerror=alert(1)><script>alert(2)</script></foreignObject></svg>"},
      {"svg style breakout", "<svg><style><img src=x onerror=alert(1)></style></svg>"},
      {"svg animate", "<svg><animate onbegin=alert(1) attributeName=x dur=1s></animate><set attributeName=href to=javascript:alert(1)/></svg>"},
      {"math mtext table", "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>"},
      {"math annotation-xml", "<math><annotation-xml encoding=\"text/html\"><script>alert(1)</script><iframe src=javascript:alert(2)></iframe></annotation-xml></math>"},
      {"math href", "<math href=\"javascript:alert(1)\"><mi xlink:href=\"javascript:alert(2)\">x</mi></math>"},
      {"cdata in svg", "<svg><![CDATA[</svg><img src=x onerror=alert(1)>]]></svg>"},
      // Event attributes in every case mix and odd spellings.
      {"event case mix", "<p OnClick=a oNmOuSeOvEr=b ONLOAD=c onfocus\n=d>t</p><body onload=x><div/onclick=y>z</div>"},
      {"event on image", "<img src=\"data:image/png;base64,AA==\" onerror=\"alert(1)\" OnLoad='x'>"},
      {"quoted attribute name", "<p \"onclick\"=x 'onmouseover'=y>t</p>"},
      // javascript:, data: and vbscript: URLs hidden with references,
      // white space and control characters.
      {"entity-hidden javascript", "<a href=\"jav&#x61;script:alert(1)\">1</a><a href=\"&#106;avascript:alert(1)\">2</a>"
       "<a href=\"javascript&colon;alert(1)\">3</a><a href=\"&#x6A&#x61&#x76&#x61script:alert(1)\">4</a>"},
      {"white space and controls", "<a href=\"java&#x09;script:alert(1)\">1</a><a href=\" &#14; javascript:alert(1)\">2</a>"
       "<a href=\"java\nscript:alert(1)\">3</a><a href=\"\x01javascript:alert(1)\">4</a><a href=\"JaVaScRiPt:alert(1)\">5</a>"},
      {"data and vbscript links", "<a href=\"data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==\">d</a>"
       "<a href=\"vbscript:msgbox(1)\">v</a><a href=\"  data:image/svg+xml,<svg onload=alert(1)>\">s</a>"},
      {"image sources", "<img src=\"jav&#x0A;ascript:alert(1)\"><img src=\"data:image/svg+xml;base64,PHN2Zz4=\">"
       "<img src=\"data:text/html,<script>alert(1)</script>\"><img src=\"vbscript:x\"><img src=\"\\\\evil\\a.png\">"},
      {"srcset and lowsrc", "<img src=\"data:image/png;base64,AA==\" srcset=\"http://evil.example/a.png 2x\" lowsrc=\"http://evil.example/b.png\">"
       "<picture><source srcset=\"http://evil.example/c.png\"><img src=\"http://evil.example/d.png\"></picture>", 0, 1},
      {"formaction", "<form><button formaction=\"javascript:alert(1)\">x</button><input type=image formaction=javascript:alert(2)></form>"
       "<button formaction=\"javascript:alert(3)\">y</button><isindex action=javascript:alert(4)>"},
      {"meta refresh", "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\"><meta http-equiv=refresh content=\"0;url=http://evil.example/\">"},
      {"base href", "<base href=\"http://evil.example/\"><base target=_top><a href=\"/relative\">r</a>"},
      {"embedded objects", "<object data=\"javascript:alert(1)\"><param name=x value=y></object><embed src=\"http://evil.example/a.swf\">"
       "<applet code=x></applet><portal src=\"http://evil.example/\"></portal><frameset><frame src=\"javascript:alert(1)\"></frameset>"},
      {"media", "<video poster=\"http://evil.example/p.png\"><source src=\"http://evil.example/v.mp4\"><track src=x></video>"
       "<audio src=\"http://evil.example/a.mp3\"></audio><canvas></canvas><marquee onstart=alert(1)>m</marquee>"},
      {"raw text elements", "<xmp><img src=x onerror=alert(1)></xmp><iframe srcdoc=\"<script>alert(1)</script>\"></iframe>"
       "<textarea><img src=x onerror=alert(2)></textarea><title><img src=x onerror=alert(3)></title><noembed><img src=x onerror=alert(4)></noembed>"},
      {"plaintext", "<p>a</p><plaintext><script>alert(1)</script><img src=x onerror=alert(2)>"},
      {"noscript mutation", "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>"},
      {"template", "<template><script>alert(1)</script><img src=x onerror=alert(2)></template><div><template shadowrootmode=open><img src=x onerror=alert(3)></template></div>"},
      {"comments", "<!--<img src=x onerror=alert(1)>--><!-- --!><img src=x onerror=alert(2)><!--[if gte mso 9]><xml><o:x/></xml><![endif]-->"},
      {"nested tag trick", "<scr<script>ipt>alert(1)</scr</script>ipt><<script>script>alert(2)<</script>/script>"},
      {"style element end", "<style>a{}</sty/**/le><script>alert(1)</script></style><style></sty@import a;le><img src=x onerror=alert(2)></style>"},
      // CSS that runs script or loads remote resources.
      {"css expression and behaviour", "<div style=\"width: expression(alert(1)); behavior: url(x.htc); -moz-binding: url(http://evil.example/x.xml#x)\">d</div>"
       "<style>p{width:e\\78pression(alert(1));beh\\61vior:url(y.htc)}</style>"},
      {"css javascript url", "<div style=\"background:url(javascript:alert(1))\">d</div><div style=\"background:url('vbscript:x')\">e</div>"},
      {"css escaped url", "<div style=\"background-image: \\75 rl(http://evil.example/a.png)\">1</div>"
       "<div style=\"background: u\\72l(//evil.example/b.png)\">2</div><div style=\"background:url(\\68ttp://evil.example/c.png)\">3</div>"
       "<div style=\"background:url(&#x68;ttp://evil.example/d.png)\">4</div>", 0, 4},
      {"css image-set", "<div style=\"background:image-set('http://evil.example/a.png' 1x)\">1</div>"
       "<div style=\"background:-webkit-image-set(&quot;//evil.example/b.png&quot; 2x)\">2</div>"
       "<style>p{background:-WEBKIT-IMAGE-SET(\"https://evil.example/c.png\" 1x, url(https://evil.example/d.png) 2x)}"
       "q{--u:'https://evil.example/e.png';background:image-set(var(--u) 1x)}</style>", 0, 5},
      {"css import", "<style>@import url(http://evil.example/a.css);@import 'http://evil.example/b.css';@\\69mport \"//evil.example/c.css\";"
       "@import/**/url(d.css);p{color:red}</style>"},
      {"css unterminated url", "<div style=\"background:url(http://evil.example/a.png\">1</div><style>p{background:url(//evil.example/b.png", 0, 2},
      {"css comments inside url", "<div style=\"background:url(/**/http://evil.example/a.png)\">1</div>"
       "<div style=\"background:ur/**/l(http://evil.example/b.png)\">2</div>", 0, 2},
      {"css data svg", "<div style=\"background:url(data:image/svg+xml,%3Csvg onload=alert(1)%3E)\">1</div>"
       "<div style=\"content:url('data:text/html,<script>alert(1)</script>')\">2</div>"},
      {"css many references", "<div style=\"background:url(http://e.example/1.png), url('https://e.example/2.png');"
       "list-style-image:url( //e.example/3.png );cursor:url(http://e.example/4.cur), auto;"
       "border-image:url(http://e.example/5.png) 30\">x</div>", 0, 5},
      // Remote images, backgrounds and trackers as the counts give them.
      {"remote images", "<img src=\"http://e.example/1.png\"><img src=\"HTTPS://e.example/2.png\"><img src=\" //e.example/3.png\">"
       "<table background=\"http://e.example/bg.png\"><tr><td background=\"//e.example/td.png\">x</td></tr></table>"
       "<body background=\"https://e.example/body.png\">", 0, 6},
      {"trackers", "<img src=\"http://e.example/o.gif\" width=1 height=1><img src=\"http://e.example/x.gif\" style=\"width:1px;height:1px\">"
       "<img src=\"https://e.example/open.php?u=1\"><img src=\"http://pixel.e.example/a\"><img src=\"http://e.example/logo.png\">", 4, 1},
      // Markup the parser handles slowly or strangely.
      {"deep nesting", Repeat("<div>", 100000) + "<script>alert(1)</script><img src=x onerror=alert(2)>"},
      {"deep formatting", Repeat("<p><b id=x>", 5000) + "<img src=\"http://e.example/a.png\">", 0, 1},
      {"NUL and invalid UTF-8", std::string("<p>a") + '\0' + "b\xFF<a href=\"java" + '\0' + "script:alert(1)\">c\xC3</a>"
       "<img src=\"http://e.example/a.png\xFE\"></p>", 0, 1},
  };
  return corpus;
}

TEST(PrepareReaderHTML, HostileCorpus) {
  for (const auto& h : Corpus()) {
    models::MailMessage m;
    m.HTMLBody = h.html;
    auto blocked = PrepareReaderHTML(true, true, m);
    for (const auto& p : Problems(blocked.html, true)) ADD_FAILURE() << h.name << ": " << p;
    EXPECT_EQ(blocked.trackersRemoved, h.trackers) << h.name;
    EXPECT_EQ(blocked.remoteImagesBlocked, h.remote) << h.name;

    auto open = PrepareReaderHTML(false, false, m);
    for (const auto& p : Problems(open.html, false)) ADD_FAILURE() << h.name << " (nothing blocked): " << p;
    EXPECT_EQ(open.trackersRemoved, 0) << h.name;
    EXPECT_EQ(open.remoteImagesBlocked, 0) << h.name;
  }
}

// The property check itself: on markup that was not cleaned it finds the
// faults it is there to find.
TEST(PrepareReaderHTML, ProblemsSeesFaults) {
  EXPECT_FALSE(Problems("<script>alert(1)</script>", true).empty());
  EXPECT_FALSE(Problems("<p onclick=x>t</p>", true).empty());
  EXPECT_FALSE(Problems("<a href=\"javascript:x\">t</a>", true).empty());
  EXPECT_FALSE(Problems("<img src=\"http://e.example/a.png\">", true).empty());
  EXPECT_TRUE(Problems("<img src=\"http://e.example/a.png\">", false).empty());
  EXPECT_FALSE(Problems("<p style=\"background:\\75 rl(http://e.example/a.png)\">t</p>", true).empty());
  EXPECT_FALSE(Problems("<p style=\"background:image-set('//e.example/a.png' 1x)\">t</p>", true).empty());
  EXPECT_FALSE(Problems("<svg><a>x</a></svg>", false).empty());
}

}  // namespace
}  // namespace corvane::services
