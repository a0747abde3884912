// Reader HTML preparation against hostile mail: every output is parsed again
// as a browser would parse it, and the tree must hold nothing that can run
// script and, with remote images blocked, nothing that loads a remote
// resource. The corpus was written for this project.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../fuzz/reader_html_checks.h"
#include "services/reader/reader_html.h"

namespace corvane::services {
namespace {

using fuzz::reader_checks::Problems;

// The two counts are exact expectations, so an entry that gives none still asserts that nothing
// was counted. They are positional: an entry with remote images but no trackers has to write the 0
// first, as in "0, 4".
struct Hostile {
  const char* name;
  // A std::string and not a const char*, because two entries are built with Repeat and another
  // holds NUL bytes, which would end a C string early.
  std::string html;
  // An image removed as a tracker is not counted again as remote. The "trackers" entry has five
  // http or https images: four match as trackers and logo.png is left over, hence 4 and 1.
  int trackers = 0;  // with both kinds of blocking on
  int remote = 0;
};

// Supplies the nesting depth. 100000 copies of the five-byte opening div tag make 500000 bytes
// with no end tag among them, so the script that follows sits below all of them. An n of zero or
// less gives an empty string.
std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

// The first call builds the list and later calls return the same object. As a function-local
// static it lives until the program ends, so the reference stays valid for the caller's loop.
const std::vector<Hostile>& Corpus() {
  // A remote count has one unit per reference that blocking replaces or drops. In "css image-set"
  // a.png, b.png, c.png and d.png give four, and the image-set() that takes var(--u) gives the
  // fifth; the string held by --u adds none itself. Removed @import rules add nothing, so "css
  // import" expects 0. NUL bytes are appended as single characters between literals, since
  // converting one literal with an embedded NUL to std::string would stop there.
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
      {"raw text ended early", "<noembed><a title=\"</noembed><script>alert(1)</script>\"></noembed>"
       "<noframes></noembed><img src=x onerror=alert(2)></noframes><plaintext></plaintext><script>alert(3)</script>"},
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

// Each entry is prepared at the two extremes, everything blocked and nothing blocked, because the
// script rules must hold at both. The mixed settings are covered by the Rules test of the same
// suite.
TEST(PrepareReaderHTML, HostileCorpus) {
  // The checks in this loop are non-fatal, so one failing entry does not hide the ones after it.
  // The entry's name is streamed into each message because a line number alone would not tell
  // which entry failed.
  for (const auto& h : Corpus()) {
    models::MailMessage m;
    m.HTMLBody = h.html;
    auto blocked = PrepareReaderHTML(true, true, m);
    // Each string that Problems returns becomes a failure of its own. Its second argument must
    // match the remote-blocking flag given to PrepareReaderHTML: true also reports references that
    // would load a remote resource.
    for (const auto& p : Problems(blocked.html, true)) ADD_FAILURE() << h.name << ": " << p;
    // Markup can come out harmless while the totals are wrong, for instance if one image were
    // counted both as tracker and as remote, so the counts are compared apart from the tree.
    EXPECT_EQ(blocked.trackersRemoved, h.trackers) << h.name;
    EXPECT_EQ(blocked.remoteImagesBlocked, h.remote) << h.name;

    // With false, a remaining http image is acceptable, but script, event attributes and forbidden
    // elements still have to be gone.
    auto open = PrepareReaderHTML(false, false, m);
    for (const auto& p : Problems(open.html, false)) ADD_FAILURE() << h.name << " (nothing blocked): " << p;
    // The counts tell what blocking took out, not what the mail contains. With blocking off they
    // stay at zero even for "css many references", which gave 5 in the first pass.
    EXPECT_EQ(open.trackersRemoved, 0) << h.name;
    EXPECT_EQ(open.remoteImagesBlocked, 0) << h.name;
  }
}

// The property check itself: on markup that was not cleaned it finds the
// faults it is there to find.
TEST(PrepareReaderHTML, ProblemsSeesFaults) {
  // If Problems returned an empty list for everything, the tree checks of HostileCorpus would pass
  // without testing anything. These lines pin down one fault of each basic kind: a script element,
  // an event attribute and a javascript: link.
  EXPECT_FALSE(Problems("<script>alert(1)</script>", true).empty());
  EXPECT_FALSE(Problems("<p onclick=x>t</p>", true).empty());
  EXPECT_FALSE(Problems("<a href=\"javascript:x\">t</a>", true).empty());
  // This line and the next use the same markup and differ only in the flag, which shows that a
  // remote image is a fault solely when remote loading is meant to be blocked.
  EXPECT_FALSE(Problems("<img src=\"http://e.example/a.png\">", true).empty());
  EXPECT_TRUE(Problems("<img src=\"http://e.example/a.png\">", false).empty());
  // Hex 75 is "u" and the space after it ends the escape, so a browser reads url(. A check that
  // searched the raw text for that word would find nothing.
  EXPECT_FALSE(Problems("<p style=\"background:\\75 rl(http://e.example/a.png)\">t</p>", true).empty());
  EXPECT_FALSE(Problems("<p style=\"background:image-set('//e.example/a.png' 1x)\">t</p>", true).empty());
  // The svg element is itself a fault, though this one holds no script and the flag is false.
  EXPECT_FALSE(Problems("<svg><a>x</a></svg>", false).empty());
  // An escaped name is the name; an escaped character after it extends it.
  EXPECT_FALSE(Problems("<style>@\\69mport \"x.css\";</style>", true).empty());
  // Hex 69 is "i" and hex 3c is "<", with the space ending the second escape. The name is
  // therefore "import<p", which is no import rule, and reporting it would be a false alarm.
  EXPECT_TRUE(Problems("<style>@\\69mport\\3c p</style>", true).empty());
}

}  // namespace
}  // namespace corvane::services
