#include "protocols/mime/html_text.h"

#include <re2/re2.h>

#include "common/utf8.h"
#include "protocols/mime/byte_pattern.h"
#include "protocols/mime/html_entities.h"

namespace corvane::protocols::mime {

namespace {

const RE2& StylePattern() {
  static const RE2 re(R"((?is)<style\b[^>]*>.*?</style>)", BytePatternOptions());
  return re;
}
const RE2& ScriptPattern() {
  static const RE2 re(R"((?is)<script\b[^>]*>.*?</script>)", BytePatternOptions());
  return re;
}

constexpr size_t kNoMoreMatches = std::string::npos;

// Copies s, replacing each tag that match accepts by one character. At every
// "<" (position lt), match gives the length of the tag there, 0 when none
// starts there, or kNoMoreMatches when no later "<" can start one either.
template <typename Match>
std::string ReplaceTags(const std::string& s, char with, Match match) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == std::string::npos) break;
    size_t len = match(lt);
    if (len == kNoMoreMatches) break;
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

// The six exact tags that end a line, in one pass (none is a prefix of
// another, so one pass equals replacing each in turn).
std::string BreakTagsToLineFeeds(const std::string& s) {
  static constexpr std::string_view kBreaks[] = {"<br>", "<br/>", "<br />", "</p>", "</div>", "</tr>"};
  return ReplaceTags(s, '\n', [&](size_t lt) -> size_t {
    std::string_view at = std::string_view(s).substr(lt);
    for (std::string_view b : kBreaks) {
      if (at.starts_with(b)) return b.size();
    }
    return 0;
  });
}

// Every match of "(?s)<[^>]+>" becomes a blank: a "<", at least one byte
// that is not ">", then the first ">". Without a ">" after a "<" that is not
// directly followed by one, nothing later can match.
std::string TagsToBlanks(const std::string& s) {
  return ReplaceTags(s, ' ', [&](size_t lt) -> size_t {
    if (lt + 1 >= s.size()) return kNoMoreMatches;
    if (s[lt + 1] == '>') return 0;
    size_t gt = s.find('>', lt + 2);
    return gt == std::string::npos ? kNoMoreMatches : gt + 1 - lt;
  });
}

// RE2's \s: blank, tab, line feed, form feed, carriage return.
bool IsRE2Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::string StripHTML(std::string_view html) {
  if (html.empty()) return {};
  std::string s(html);
  if (s.find('<') != std::string::npos) {
    RE2::GlobalReplace(&s, StylePattern(), " ");
    RE2::GlobalReplace(&s, ScriptPattern(), " ");
    s = TagsToBlanks(BreakTagsToLineFeeds(s));
  }
  s = UnescapeHTML(s);

  std::string out;
  out.reserve(s.size());
  std::string_view rest = s;
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // Each run of ASCII white space (RE2's \s) becomes one blank; other
    // spaces, such as the U+00A0 of "&nbsp;", stay as they are inside the
    // line. Then the line is trimmed of white space of any kind.
    size_t line_start = out.size();
    bool pending_space = false;
    for (char b : line) {
      if (IsRE2Space(b)) {
        pending_space = true;
        continue;
      }
      if (pending_space) out.push_back(' ');
      pending_space = false;
      out.push_back(b);
    }
    std::string_view kept = TrimSpace(std::string_view(out).substr(line_start));
    const size_t kept_from = static_cast<size_t>(kept.data() - out.data());
    out.erase(kept_from + kept.size());
    out.erase(line_start, kept_from - line_start);
    if (out.size() > line_start) {
      out.push_back('\n');
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string MakeSnippet(std::string_view text) {
  // Leading white space goes first (trimming), then runs collapse into the
  // output until it holds one character more than the limit.
  size_t lead = 0;
  {
    std::string_view t = text;
    while (!t.empty()) {
      auto [cp, len] = utf8::Decode(t);
      if (!IsSpace(cp)) break;
      t.remove_prefix(len);
      lead += len;
    }
  }
  std::string out;
  size_t chars = 0;
  size_t i = lead;
  bool in_space = false;
  while (i < text.size() && chars <= kSnippetChars) {
    char c = text[i];
    if (IsRE2Space(c)) {
      if (!in_space) {
        out.push_back(' ');
        ++chars;
        in_space = true;
      }
      ++i;
      continue;
    }
    in_space = false;
    auto [cp, len] = utf8::Decode(text.substr(i));
    out.append(text.substr(i, len));
    ++chars;
    i += len;
  }
  if (chars > kSnippetChars) {
    // Over the limit unless everything after the first 181 characters is
    // white space that trimming removes.
    bool more = false;
    std::string_view tail = TrimSpace(std::string_view(out).substr(utf8::Prefix(out, kSnippetChars).size()));
    if (!tail.empty()) {
      more = true;
    } else {
      for (std::string_view t = text.substr(i); !t.empty();) {
        auto [cp, len] = utf8::Decode(t);
        if (!IsSpace(cp)) {
          more = true;
          break;
        }
        t.remove_prefix(len);
      }
    }
    if (more) {
      std::string cut(utf8::Prefix(out, kSnippetChars));
      cut += "\xE2\x80\xA6";
      return cut;
    }
  }
  return std::string(TrimSpace(out));
}

}  // namespace corvane::protocols::mime
