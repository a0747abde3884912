// StripHTML against its definition run literally: each step a pass of its
// own over the whole text (the style and script patterns through RE2, the
// tags by the rules of the two tag patterns, the references through
// UnescapeHTML, then the lines), on many generated texts built from the
// pieces where the steps meet: elements that nest or never close, tags
// within tags, line-ending tags inside other tags, references next to tags,
// white space of every kind, and bytes that are not UTF-8.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>
#include <vector>

#include "common/utf8.h"
#include "protocols/mime/byte_pattern.h"
#include "protocols/mime/html_entities.h"
#include "protocols/mime/html_text.h"

namespace corvane::protocols::mime {
namespace {

// The tag steps: at every "<", match gives the length of the tag there (0
// for none, npos when no later "<" can start one either).
template <typename Match>
std::string ReplaceEach(const std::string& s, char with, Match match) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == std::string::npos) break;
    size_t len = match(lt);
    if (len == std::string::npos) break;
    if (len == 0) {
      out.append(s, i, lt + 1 - i);
      i = lt + 1;
      continue;
    }
    out.append(s, i, lt - i);
    out.push_back(with);
    i = lt + len;
  }
  if (i < s.size()) out.append(s, i, std::string::npos);
  return out;
}

std::string ModelStripHTML(std::string_view html) {
  if (html.empty()) return {};
  static const RE2 style(R"((?is)<style\b[^>]*>.*?</style>)", BytePatternOptions());
  static const RE2 script(R"((?is)<script\b[^>]*>.*?</script>)", BytePatternOptions());
  std::string s(html);
  RE2::GlobalReplace(&s, style, " ");
  RE2::GlobalReplace(&s, script, " ");
  s = ReplaceEach(s, '\n', [&](size_t lt) -> size_t {
    for (std::string_view b : {"<br>", "<br/>", "<br />", "</p>", "</div>", "</tr>"}) {
      if (std::string_view(s).substr(lt).starts_with(b)) return b.size();
    }
    return 0;
  });
  s = ReplaceEach(s, ' ', [&](size_t lt) -> size_t {
    if (lt + 1 >= s.size()) return std::string::npos;
    if (s[lt + 1] == '>') return 0;
    size_t gt = s.find('>', lt + 2);
    return gt == std::string::npos ? std::string::npos : gt + 1 - lt;
  });
  s = UnescapeHTML(s);
  // Each line: every run of RE2's \s as one blank, then trimmed of white
  // space of any kind.
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t nl = s.find('\n', start);
    std::string_view line = std::string_view(s).substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    std::string out;
    bool space = false;
    for (char b : line) {
      if (b == ' ' || b == '\t' || b == '\f' || b == '\r') {
        space = true;
        continue;
      }
      if (space) out.push_back(' ');
      space = false;
      out.push_back(b);
    }
    std::string kept(TrimSpace(out));
    if (!kept.empty()) lines.push_back(kept);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  std::string joined;
  for (const auto& l : lines) {
    if (!joined.empty()) joined.push_back('\n');
    joined += l;
  }
  return joined;
}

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
