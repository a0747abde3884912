// StripHTML against its definition run literally: each step a pass of its
// own over the whole text (the style and script patterns through RE2, the
// tags by the rules of the two tag patterns, the references through
// UnescapeHTML, then the lines), on many generated texts built from the
// pieces where the steps meet: elements that nest or never close, tags
// within tags, line-ending tags inside other tags, references next to tags,
// white space of every kind, and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../../../fuzz/html_text_model.h"
#include "protocols/mime/html_text.h"

namespace corvane::protocols::mime {
namespace {

using fuzz::ModelStripHTML;

TEST(StripHTML, AgreesWithItsStepsRunOneByOne) {
  const char* const pieces[] = {
      "<style>", "</style>", "<STYLE type=x>", "<style", "<styles>", "</STYLE >", "<script>", "</script>",
      "<ScRiPt src=a>", "<script", "</scrip", "t>", "<br>", "<br/>", "<br />", "<BR>", "</p>", "</div>", "</tr>",
      "<p>", "<div class=a>", "<", ">", "<>", "<<", ">>", "<a href=\"x>y\">", "&amp;", "&amp", "&ampx", "&#65;",
      "&#x41", "&#x;", "&#", "&#0000065", "&#99999999999;", "&nbsp;", "&notit;", "&", "&lt", "&Ccedil", "a", "b",
      "word", " ", "  ", "\n", "\t", "\r\n", "\v", "\f", "\xC2\xA0", "\xE3\x80\x80", "\xC2\x85", "\xE4\xB8",
      "\xAD", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "\xCB\xCE", "中文", "é",
      "p{x:y}", "var a = '<b>';"};
  std::mt19937 rng(20241219);
  for (int n = 0; n < 30000; ++n) {
    std::string html;
    const int count = 1 + static_cast<int>(rng() % 14);
    for (int i = 0; i < count; ++i) html += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(StripHTML(html), ModelStripHTML(html)) << "input: " << html;
  }
}

}  // namespace
}  // namespace corvane::protocols::mime
