#include "protocols/mime/html_text.h"

#include <re2/re2.h>

#include "common/utf8.h"
#include "protocols/mime/html_entities.h"

namespace corvane::protocols::mime {

namespace {

const RE2& StylePattern() {
  static const RE2 re(R"((?is)<style\b[^>]*>.*?</style>)");
  return re;
}
const RE2& ScriptPattern() {
  static const RE2 re(R"((?is)<script\b[^>]*>.*?</script>)");
  return re;
}

// The six exact tags that end a line, replaced left to right in one pass
// (none is a prefix of another, so one pass equals one replacement each).
std::string BreakTagsToLineFeeds(const std::string& s) {
  static constexpr std::string_view kBreaks[] = {"<br>", "<br/>", "<br />", "</p>", "</div>", "</tr>"};
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == std::string::npos) break;
    out.append(s, i, lt - i);
    std::string_view at = std::string_view(s).substr(lt);
    size_t len = 0;
    for (std::string_view b : kBreaks) {
      if (at.starts_with(b)) {
        len = b.size();
        break;
      }
    }
    if (len) {
      out.push_back('\n');
      i = lt + len;
    } else {
      out.push_back('<');
      i = lt + 1;
    }
  }
  if (i < s.size()) out.append(s, i, std::string::npos);
  return out;
}

// Every match of "(?s)<[^>]+>" becomes a blank: a "<", at least one byte
// that is not ">", then the first ">".
std::string TagsToBlanks(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == std::string::npos) break;
    size_t gt = lt + 1 < s.size() && s[lt + 1] != '>' ? s.find('>', lt + 2) : std::string::npos;
    if (gt == std::string::npos) {
      // No match starts here; a later "<" can still match only if this one
      // was directly followed by ">".
      out.append(s, i, lt + 1 - i);
      i = lt + 1;
      if (lt + 1 >= s.size() || s[lt + 1] != '>') break;
      continue;
    }
    out.append(s, i, lt - i);
    out.push_back(' ');
    i = gt + 1;
  }
  if (i < s.size()) out.append(s, i, std::string::npos);
  return out;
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
    // Each run of white space becomes one blank; the line is trimmed.
    size_t line_start = out.size();
    bool pending_space = false;
    for (size_t i = 0; i < line.size();) {
      auto [cp, len] = utf8::Decode(line.substr(i));
      if (IsSpace(cp)) {
        pending_space = out.size() > line_start;
      } else {
        if (pending_space) out.push_back(' ');
        pending_space = false;
        out.append(line.substr(i, len));
      }
      i += len;
    }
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
