// Bounding mail HTML before parsing: what is rewritten, what is left alone,
// and what the real parser builds from the result.
#include <gtest/gtest.h>
#include <gumbo.h>

#include <string>
#include <vector>

#include "../../../fuzz/reader_html_checks.h"
#include "common/utf8.h"
#include "services/reader/markup_bounds.h"

namespace corvane::services {
namespace {

std::string Repeat(const std::string& unit, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += unit;
  return s;
}

TEST(BoundMarkup, OrdinaryMailIsLeftAlone) {
  const std::vector<std::string> cases = {
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"x.dtd\"><html><head>"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>News &amp; more</title>"
      "<style type=\"text/css\">td{font:14px Arial} a[href^='http']{color:#06c}</style></head>",
      "<body><table width=\"600\" cellpadding=0><tr><td align=center><img src=\"cid:logo\" alt=\"\" /></td></tr>"
      "<tr><td style=\"padding:8px\"><p>Hello<br/>World &lt; &#x4e2d;</p></td></tr></table></body></html>",
      "<!--[if gte mso 9]><xml><o:OfficeDocumentSettings></o:OfficeDocumentSettings></xml><![endif]-->"
      "<div><span>a < b, c <3 d</span><ul><li>one<li>two</ul><p>unclosed<p>paragraphs</div>",
      "<p class=MsoNormal><b><span lang=EN-US style='font-family:\"Calibri\"'>x</span></b><o:p></o:p></p>",
      "<p>日本語のメール — 中文邮件 — 한국어</p><a href=\"https://e.example/?a=1&b=2\">link</a>",
      "<td><b>bold in a cell<td>next cell</table><svg width=\"10\"><rect/></svg><math><mi>x</mi></math>",
  };
  for (const auto& c : cases) EXPECT_EQ(BoundMarkup(c), c) << c;
}

TEST(BoundMarkup, Rewrites) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
    MarkupLimits limits = {};
  };
  MarkupLimits tiny_input;
  tiny_input.max_input_bytes = 8;
  MarkupLimits two_open;
  two_open.max_open_elements = 2;
  MarkupLimits three_attrs;
  three_attrs.max_attributes_per_tag = 3;
  MarkupLimits two_elements;
  two_elements.max_elements = 2;
  MarkupLimits no_clones;
  no_clones.max_reconstructed_formatting = 0;
  MarkupLimits clone_bytes;
  clone_bytes.max_reconstructed_bytes = 20;
  const std::vector<Case> cases = {
      {"cut at the byte limit", "<p>abcdefgh</p>", "<p>abcde", tiny_input},
      {"cut never splits UTF-8", "<p>abc\xE4\xB8\xAD", "<p>abc", tiny_input},
      {"NUL and invalid UTF-8", std::string("a") + '\0' + "b\xFF\xC3(", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD("},
      {"what the parser reads as U+FFFD", "a\x01\x7F\xC2\x85\xEF\xB7\x90\xEF\xBF\xBE\t\f\r\nb",
       "a" + Repeat("\xEF\xBF\xBD", 5) + "\t\f\r\nb"},
      {"references past U+10FFFF", "<p title=\"&#x6AAAAAAAA;\">&#99999999999 &#x10FFFF;&#X110000&#x;",
       "<p title=\"&#xFFFD;\">&#xFFFD; &#x10FFFF;&#xFFFD;&#x;"},
      {"deeper than the limit: tags go, text stays", "<div><div><div><b>x</b></div></div></div>",
       "<div><div>x</b></div></div></div>", two_open},
      {"void elements at the limit stay", "<div><div><br><img src=a>x", "<div><div><br><img src=a>x", two_open},
      {"a dropped tag cannot join a <", "<div><div><<div>x", "<div><div>&lt;x", two_open},
      {"closed elements free their places", "<div><div></div></div><div><div>x</div></div>",
       "<div><div></div></div><div><div>x</div></div>", two_open},
      {"past the element limit", "<p><b>a</b><i>b</i><br>c", "<p><b>a</b>b</i>c", two_elements},
      {"attributes past the limit", "<p a=1 b='2' c=\"3\" d=4 e>t</p><a x y z w>u</a>",
       "<p a=1 b='2' c=\"3\">t</p><a x y z>u</a>", three_attrs},
      {"self-closing keeps its slash", "<br a b c d/>", "<br a b c />", three_attrs},
      {"formatting gets explicit end tags once clones are spent", "<p><b>x<p>y", "<p><b>x</b><p>y", no_clones},
      {"a clone's attributes count against its byte budget", "<p><b title=abcdefgh>x<p>y<p>z",
       "<p><b title=abcdefgh>x<p>y</b><p>z", clone_bytes},
      {"style: tags written as CSS escapes", "<style>a{content:\"<b>\"}</style><p>",
       "<style>a{content:\"\\3c b>\"}</style><p>"},
      {"style: CDO becomes a blank", "<style><!-- p{color:red} --></style>", "<style>  p{color:red} --></style>"},
      {"style end tag in any case", "<style>x</STYLE >y", "<style>x</STYLE >y"},
      {"title: references", "<title><b>t</b></title>", "<title>&lt;b>t&lt;/b></title>"},
      {"script cannot double-escape", "<script><!--<script>x</script>y</script>",
       "<script>&lt;!--&lt;script>x</script>y</script>"},
      {"raw text to the end", "<textarea><p>never closed", "<textarea>&lt;p>never closed"},
      {"plaintext becomes pre with escaped text", "<PlainText class=x><p>a &amp; b</plaintext>",
       "<pre class=x>\n&lt;p>a &amp;amp; b&lt;/plaintext>"},
      {"plaintext in SVG: only the text", "<svg><plaintext><g>", "<svg>&lt;g>"},
      {"noembed and noframes become escaped text", "<noembed><b>&lt;</b></noembed ><noframes>&</noframes>x",
       "&lt;b>&amp;lt;&lt;/b>&amp;x"},
      {"a dropped tag cannot join a < either", "<<noembed>b>", "&lt;b>"},
      {"noscript content removed", "<p><noscript><img src=x>t</noscript>u</p>", "<p><noscript></noscript>u</p>"},
      {"noscript ends at the first end tag", "<noscript><a title=\"</noscript><img src=x>\">",
       "<noscript></noscript><img src=x>\">"},
      {"CDATA in SVG becomes text", "<svg><![CDATA[<g>]]></svg>", "<svg>&lt;![CDATA[<g>]]></svg>"},
      {"CDATA in HTML stays a comment", "<p><![CDATA[<g>]]></p>", "<p><![CDATA[<g>]]></p>"},
  };
  for (const auto& c : cases) EXPECT_EQ(BoundMarkup(c.in, c.limits), c.want) << c.name;
}

struct TreeSize {
  size_t depth = 0;
  size_t nodes = 0;
  size_t x_count = 0;  // "x" characters in text nodes
};

TreeSize Parse(const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* out = gumbo_parse_with_options(&options, html.data(), html.size());
  TreeSize size;
  std::vector<std::pair<const GumboNode*, size_t>> todo = {{out->document, 0}};
  while (!todo.empty()) {
    auto [n, depth] = todo.back();
    todo.pop_back();
    ++size.nodes;
    size.depth = std::max(size.depth, depth);
    const GumboVector* kids = nullptr;
    if (n->type == GUMBO_NODE_DOCUMENT) kids = &n->v.document.children;
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) kids = &n->v.element.children;
    if (n->type == GUMBO_NODE_TEXT)
      for (const char* p = n->v.text.text; *p; ++p) size.x_count += *p == 'x';
    if (kids)
      for (unsigned i = 0; i < kids->length; ++i) todo.push_back({static_cast<const GumboNode*>(kids->data[i]), depth + 1});
  }
  gumbo_destroy_output(&options, out);
  return size;
}

// Markup on which the parser's cost grows faster than its length: after
// bounding, its tree stays within a small factor of the open-element limit
// (the parser adds tbody and the like on its own) and it has at most one
// node per input byte (ordinary dense markup has about one per two).
TEST(BoundMarkup, ParserTreeStaysBounded) {
  struct Shape {
    const char* name;
    std::string html;
  };
  // Far past the limits; each shape's unbounded parse is quadratic in it.
  constexpr int kReps = 6000;
  std::vector<Shape> shapes = {
      {"nested div", Repeat("<div>x", 100000)},
      {"nested span", Repeat("<span>", kReps)},
      {"span around div", Repeat("<span><div></span>", kReps)},
      {"div in span end", Repeat("<span><div></span></div>", kReps)},
      {"nested tables", Repeat("<table><tr><td>", kReps)},
      {"end tags inside script", Repeat("<div><script></div></script>", kReps)},
      {"end tags inside svg style", Repeat("<svg><style></div></style>", kReps)},
      {"svg CDATA", Repeat("<svg><g><![CDATA[ > </g> ]]>", kReps)},
      {"self-closing after leaving svg", "<svg><b>" + Repeat("<foo/>", kReps)},
      {"list items", Repeat("<li><b>x", kReps)},
      {"framesets", Repeat("<frameset>", kReps)},
      {"objects", Repeat("<object><b>", kReps)},
      {"templates", Repeat("<template><div>", kReps)},
      {"math", Repeat("<math><mi>", kReps)},
      {"foreignObject", Repeat("<svg><foreignObject><div>", kReps)},
      {"anchors", Repeat("<a><div>", kReps)},
      {"bold", Repeat("<b>", kReps)},
      {"form", Repeat("<form><div></form>", kReps)},
      {"buttons", Repeat("<button><div>", kReps)},
  };
  std::string distinct_bold, reopened, headings, cells;
  for (int i = 0; i < kReps; ++i) {
    std::string id = std::to_string(i);
    distinct_bold += "<b id=" + id + ">";
    reopened += "<p><b id=" + id + ">x";  // each paragraph clones every earlier b
    headings += "<h1><b id=" + id + ">x</h2>";
    cells += "<td><b id=" + id + ">x";
  }
  shapes.push_back({"distinct bold", distinct_bold});
  shapes.push_back({"reopened formatting", reopened});
  shapes.push_back({"formatting closed by another heading", headings});
  shapes.push_back({"formatting in cells", "<table><tr>" + cells});
  std::string attributes = "<a";
  for (int i = 0; i < 10 * kReps; ++i) attributes += " a" + std::to_string(i);
  shapes.push_back({"attributes", attributes + ">"});

  for (const auto& s : shapes) {
    std::string bounded = BoundMarkup(s.html);
    TreeSize size = Parse(bounded);
    EXPECT_LE(size.depth, 1024u) << s.name;
    EXPECT_LE(size.nodes, s.html.size() + 1000) << s.name;
    EXPECT_TRUE(utf8::Valid(bounded)) << s.name;
  }

  // Nesting past the limit keeps its text: every "x" of the 100,000
  // nested divs is still there.
  EXPECT_EQ(Parse(BoundMarkup(Repeat("<div>x", 100000))).x_count, 100000u);
  // The size limit: 9 MiB becomes at most 8 MiB.
  EXPECT_LE(BoundMarkup(std::string(9 << 20, 'x')).size(), size_t{8} << 20);
}

// Every way the parser copies a formatting element (and its attributes)
// draws on the one byte budget, so a long attribute copied into every
// following block costs at most the budget plus the input itself.
TEST(BoundMarkup, CopiesStayWithinTheirBudget) {
  const std::string title = " title=\"" + std::string(2000, 'T') + "\"";
  struct Shape {
    const char* name;
    std::string html;
  };
  const std::vector<Shape> shapes = {
      {"reopened in every paragraph", "<p><b" + title + ">x" + Repeat("<p>y</p>", 400)},
      // The end tag written for the outer b must not close the inner one.
      {"same name nested", "<p><b" + title + "><b><font face=Arial>x" + Repeat("<p>y</p>", 400)},
      {"same name waiting to be reopened", "<div><b" + title + ">1<p><b>2</p>" + Repeat("</div><div>y", 400)},
      // </table> closes what was foster-parented above the table.
      {"closed by the table's end tag", "<table><b" + title + ">x</table>" + Repeat("<p>y</p>", 400)},
      {"outside a table, a cell is no scope boundary", "<p><b" + title + ">x<td><h1>y</h1>" + Repeat("<p>y</p>", 400)},
      {"a column closes the cell", "<table><b" + title + "><tr><td>x<col>" + Repeat("<p>y</p>", 400)},
      // Foster-parented above the table, closed by the next part of it.
      {"closed by a row of the table", "<table><b" + title + ">x<tr><td>z</td></tr>" + Repeat("<p>y</p>", 400)},
      {"closed by the next table", "<table><b" + title + ">x<table>" + Repeat("<p>y</p>", 400)},
      // math is no scope boundary: the end tag inside it still reaches the b.
      {"furthest blocks below math", "<b" + title + ">" + Repeat(Repeat("<div>", 9) + "<math>x</b></math>", 400)},
      // To the parser all names it does not know are one name.
      {"closed by another unknown end tag", "<x-card><b" + title + ">x</o:p>" + Repeat("<p>y</p>", 400)},
      // </template> closes everything opened in the template, in any scope.
      {"closed by the template's end tag", "<p><b" + title + "><template><i></template>x" + Repeat("<p>y</p>", 400)},
      // In a select the parser ignores end tags other than its own.
      {"end tags in a select", "<p><b" + title + "><select></p>x</select>" + Repeat("<p>y</p>", 400)},
      // Whatever follows a column group closes it: the b goes before the
      // table, and every row closes it again.
      {"after a column group", "<table><colgroup><b" + title + ">x" + Repeat("<tr>x", 400)},
      // The parser ignores a form inside a form: it closes no paragraph.
      {"a form inside a form", "<form><p><b" + title + ">x<form>x" + Repeat("<p>y</p>", 400)},
      // Each end tag copies the b once per block above it (up to eight).
      {"furthest blocks", "<b" + title + ">" + Repeat(Repeat("<div>", 9) + "x</b>", 400)},
  };
  MarkupLimits limits;
  limits.max_reconstructed_bytes = 16 << 10;
  for (const auto& s : shapes) {
    std::string bounded = BoundMarkup(s.html, limits);
    EXPECT_LE(fuzz::reader_checks::CopiedTagBytes(bounded), limits.max_reconstructed_bytes + s.html.size()) << s.name;
  }
}

}  // namespace
}  // namespace corvane::services
