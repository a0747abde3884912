// StripHTML's definition run literally: each step a pass of its own over
// the whole text (the style and script patterns through RE2, the tags by the
// rules of the two tag patterns, the references through UnescapeHTML, then
// the lines). The model test and the reader's fuzz target compare StripHTML
// with it.
#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "protocols/mime/byte_pattern.h"
#include "protocols/mime/html_entities.h"

namespace corvane::fuzz {

namespace html_text_model {

// The tag steps: at every "<", match gives the length of the tag there (0
// for none, npos when no later "<" can start one either).
template <typename Match>
inline std::string ReplaceEach(const std::string& s, char with, Match match) {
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

}  // namespace html_text_model

inline std::string ModelStripHTML(std::string_view html) {
  if (html.empty()) return {};
  static const RE2 style(R"((?is)<style\b[^>]*>.*?</style>)", protocols::mime::BytePatternOptions());
  static const RE2 script(R"((?is)<script\b[^>]*>.*?</script>)", protocols::mime::BytePatternOptions());
  std::string s(html);
  RE2::GlobalReplace(&s, style, " ");
  RE2::GlobalReplace(&s, script, " ");
  s = html_text_model::ReplaceEach(s, '\n', [&](size_t lt) -> size_t {
    for (std::string_view b : {"<br>", "<br/>", "<br />", "</p>", "</div>", "</tr>"}) {
      if (std::string_view(s).substr(lt).starts_with(b)) return b.size();
    }
    return 0;
  });
  s = html_text_model::ReplaceEach(s, ' ', [&](size_t lt) -> size_t {
    if (lt + 1 >= s.size()) return std::string::npos;
    if (s[lt + 1] == '>') return 0;
    size_t gt = s.find('>', lt + 2);
    return gt == std::string::npos ? std::string::npos : gt + 1 - lt;
  });
  s = protocols::mime::UnescapeHTML(s);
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

}  // namespace corvane::fuzz
