/*
 * Rewrites CSS text so that image references, imports and active content come out in the forms the
 * reader accepts, using RE2 patterns and small hand-written scanners instead of a full CSS parser.
 * sanitizeCSS drives CleanOnce, a fixed sequence of steps, until a pass leaves its text unchanged.
 * The order within a pass matters: escaped keywords are written out first so that the patterns can
 * see them, and strings in image functions become url() references before ReplaceURLs judges
 * those. A Context carries the image table, the blocking choice and the counter through the steps.
 */
#include "services/reader/reader_css.h"

#include <re2/re2.h>

#include <array>

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::services::detail {
namespace {

RE2::Options PatternOptions() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

const RE2& CommentPattern() {
  static const RE2 re(R"((?s)/\*.*?\*/)", PatternOptions());
  return re;
}
const RE2& ImportPattern() {
  // Takes everything up to and including the next ";", or to the end of the text when there is
  // none. The \b keeps a longer name such as "@importance" from matching.
  static const RE2 re(R"((?i)@import\b[^;]*;?)", PatternOptions());
  return re;
}
// An unterminated expression( runs to the end of the text, as CSS reads it.
const RE2& ActiveContentPattern() {
  static const RE2 re(R"re((?i)(expression\s*\([^)]*\)?|-moz-binding\s*:[^;"]*|behavior\s*:[^;"]*))re", PatternOptions());
  return re;
}
// The url( of the rule; an unterminated one runs to the end of the text.
const RE2& URLPattern() {
  // Group 1 is the text between the parentheses, quotes included, which ResolveReference judges.
  // Group 0 is the whole reference, which a permitted remote URL keeps. Without (?m), $ means the
  // end of the text, not of a line.
  static const RE2 re(R"((?i)url\s*\(([^)]*)(?:\)|$))", PatternOptions());
  return re;
}
const RE2& ScriptSchemePattern() {
  // data: is matched just for the two types named, so the raster data URLs that ReplaceURLs writes
  // stay whole.
  static const RE2 re(R"((?i)(javascript|vbscript)\s*:|data\s*:\s*(text/html|image/svg))", PatternOptions());
  return re;
}

// Compared with names that are already unescaped and in lower case, so entries must be lower case.
// A name added to a pattern or to kImageFunctions belongs here too, or its escaped spelling would
// not be seen by the later steps.
constexpr std::array<std::string_view, 17> kWatchedNames = {
    "url",        "image-set",   "-webkit-image-set", "image", "cross-fade", "-webkit-cross-fade",
    "src",        "expression",  "behavior",          "-moz-binding", "import", "javascript",
    "vbscript",   "data",        "var",               "env",   "attr",
};

// Functions whose string arguments are images.
constexpr std::array<std::string_view, 6> kImageFunctions = {
    "image-set", "-webkit-image-set", "image", "cross-fade", "-webkit-cross-fade", "src",
};

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed IsHex: whatever is not a digit or a to f is taken as A to F.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
bool IsNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool IsCSSSpace(char c) { return c == ' ' || c == '\t' || IsNewline(c); }
// Bytes from 0x80 up count as part of a name, so a multi-byte UTF-8 character does not split an
// identifier run or stop the backward scan for a function name.
bool IsIdentChar(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         u >= 0x80;
}

// One escape at s[i] == '\\' (not followed by a line break): its code point
// and the index just after it.
std::pair<char32_t, size_t> ReadEscape(std::string_view s, size_t i) {
  // For "\75 rl" with i = 0, the digits give 7 * 16 + 5 = 117, which is "u". The space at index 3
  // belongs to the escape, so the index returned is 4.
  size_t j = i + 1;
  if (j >= s.size()) return {utf8::kReplacement, j};
  if (IsHex(s[j])) {
    char32_t cp = 0;
    size_t k = j;
    while (k < s.size() && k - j < 6 && IsHex(s[k])) cp = cp * 16 + static_cast<char32_t>(HexValue(s[k++]));
    if (k < s.size() && IsCSSSpace(s[k])) {
      // CR LF is one line break, so both characters are taken as the single white space that may
      // end the escape.
      if (s[k] == '\r' && k + 1 < s.size() && s[k + 1] == '\n') ++k;
      ++k;
    }
    // At most six digits were read, so cp fits in 24 bits and cannot have overflowed before this
    // check.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = utf8::kReplacement;
    return {cp, k};
  }
  auto [cp, len] = utf8::Decode(s.substr(j));
  // A byte that does not start valid UTF-8 is passed over alone, so the caller's scan still moves
  // forward.
  if (cp == utf8::kInvalid) return {utf8::kReplacement, j + 1};
  return {cp, j + len};
}

// False for a backslash that ends the text or stands before a line break. Either one ends an
// identifier run, and decodeEscapedKeywords then steps past it as ordinary text.
bool AtValidEscape(std::string_view s, size_t i) {
  return i + 1 < s.size() && s[i] == '\\' && !IsNewline(s[i + 1]);
}

bool ContainsFold(std::string_view s, std::string_view needle) { return ContainsFoldASCII(s, needle); }

bool StartsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualFoldASCII(s.substr(0, prefix.size()), prefix);
}

// `"` + the URL with quotes, backslashes and control characters escaped + `"`,
// inside url().
std::string URLForm(std::string_view url) {
  std::string out = "url(\"";
  for (char c : url) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20 || u == 0x7F) {
      // The space written after the hex digits ends the escape; without it a following "b" would
      // be read as one more digit. Byte 0x1F becomes "\1f " and 0x0A becomes "\a ".
      static const char* hex = "0123456789abcdef";
      out.push_back('\\');
      if (u >= 16) out.push_back(hex[u >> 4]);
      out.push_back(hex[u & 15]);
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  out.append("\")");
  return out;
}

// Lives for a single sanitizeCSS call and refers to the caller's table. remote_count may be null;
// blocked references are then replaced without being counted.
struct Context {
  const InlineImageTable& inline_images;
  bool block_remote;
  int* remote_count;
};

// The replacement of one url() reference (`written` is the whole match).
std::string ResolveReference(std::string_view group, std::string_view written, const Context& ctx) {
  // Control characters go first and escapes are resolved next, so the prefix tests below see the
  // real URL. An escape such as "\9 " can itself produce a control character, which is why the
  // value is stripped a second time.
  std::string ref = cssUnescape(stripControlChars(group));
  std::string_view v = TrimSpace(ref);
  while (!v.empty() && (v.front() == '"' || v.front() == '\'' || v.front() == ' ')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\'' || v.back() == ' ')) v.remove_suffix(1);
  if (v.empty()) return "none";
  // Browsers drop tabs and line breaks inside URLs.
  std::string url = stripControlChars(v);
  if (StartsWithFold(url, "cid:")) {
    // Take may charge this use to the table's repeat budget, and gives null for an unknown key or
    // when the budget is spent. The reference turns into a data URL here, so a later pass does not
    // ask the table for it again.
    const std::string* image = ctx.inline_images.Take(inlineImageKey(std::string_view(url).substr(4)));
    return image ? URLForm(*image) : "none";
  }
  if (isRemoteReference(ToLowerASCII(url.substr(0, 8)))) {
    // Returning the text exactly as written leaves nothing for the next pass to change.
    if (!ctx.block_remote) return std::string(written);
    // Counted once, because "none" leaves no url() for a later pass to find.
    if (ctx.remote_count) ++*ctx.remote_count;
    return "none";
  }
  if (StartsWithFold(url, "data:")) {
    // Inline images put in by an earlier pass come back through this branch, so the types accepted
    // here must cover those in the table. Both sides rely on normalizeSafeRasterMIME for that.
    auto [clean, ok] = sanitizeDataImageURL(url);
    return ok ? URLForm(clean) : "none";
  }
  // Relative URLs and other schemes end here.
  return "none";
}

std::string ReplaceURLs(std::string_view css, const Context& ctx) {
  std::string out;
  size_t pos = 0;
  re2::StringPiece groups[2];
  while (pos <= css.size() &&
         URLPattern().Match(re2::StringPiece(css.data(), css.size()), pos, css.size(), RE2::UNANCHORED, groups, 2)) {
    // The groups point into css, so their distance from css.data() is a position in the text.
    // Replacements go to out and are not searched again within this pass.
    auto start = static_cast<size_t>(groups[0].data() - css.data());
    size_t end = start + groups[0].size();
    out.append(css.substr(pos, start - pos));
    out.append(ResolveReference(std::string_view(groups[1].data(), groups[1].size()),
                                std::string_view(groups[0].data(), groups[0].size()), ctx));
    if (end == start) {
      if (end < css.size()) out.push_back(css[end]);
      pos = end + 1;
    } else {
      pos = end;
    }
  }
  if (pos < css.size()) out.append(css.substr(pos));
  return out;
}

// The index just after a CSS string starting at s[i] (a quote): the
// matching quote, an unescaped line break (an unterminated string) or the
// end.
size_t SkipString(std::string_view s, size_t i) {
  char q = s[i];
  size_t k = i + 1;
  while (k < s.size()) {
    if (s[k] == '\\') {
      // Steps over the escaped character, so an escaped quote does not close the string. k may
      // pass the end; the loop then stops and s.size() is returned.
      k += 2;
      continue;
    }
    if (s[k] == q) return k + 1;
    if (IsNewline(s[k])) return k;
    ++k;
  }
  return s.size();
}

// The index of the ")" that closes a function body starting at `from`, or
// the end of the text.
size_t FunctionEnd(std::string_view s, size_t from) {
  // The opening parenthesis is already behind from, so the count starts at 1. In "var(--a) 1x)" it
  // rises to 2 at index 3, falls to 1 at 7 and reaches 0 at 11, the index returned. Parentheses
  // that are escaped or inside strings are not counted.
  int depth = 1;
  size_t k = from;
  while (k < s.size()) {
    char c = s[k];
    if (c == '"' || c == '\'') {
      k = SkipString(s, k);
      continue;
    }
    if (c == '\\') {
      k += 2;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return k;
    ++k;
  }
  return s.size();
}

// Rewrites the string arguments of image functions as url() references.
std::string WrapImageFunctionStrings(std::string_view css, const Context& ctx) {
  // css is copied in pieces, and copied marks how far that has come. image-set("a.png" 1x) turns
  // into image-set(url("a.png") 1x), which ReplaceURLs then handles.
  std::string out;
  size_t copied = 0;
  size_t k = 0;
  while ((k = css.find('(', k)) != std::string_view::npos) {
    // Walks back from the parenthesis to find the name. A bare "(" gives an empty name, which
    // matches no entry.
    size_t name_start = k;
    while (name_start > 0 && IsIdentChar(css[name_start - 1])) --name_start;
    std::string name = ToLowerASCII(css.substr(name_start, k - name_start));
    bool image_function = false;
    for (auto f : kImageFunctions) image_function = image_function || name == f;
    if (!image_function) {
      ++k;
      continue;
    }
    size_t body = k + 1;
    size_t end = FunctionEnd(css, body);
    std::string_view inner = css.substr(body, end - body);
    out.append(css.substr(copied, body - copied));
    if (ctx.block_remote && (ContainsFold(inner, "var(") || ContainsFold(inner, "env(") || ContainsFold(inner, "attr("))) {
      // Takes back the name and its parenthesis, body - name_start characters, which were just
      // appended. The whole function counts as one blocked reference, however many values it held.
      out.resize(out.size() - (body - name_start));
      out.append("none");
      if (ctx.remote_count) ++*ctx.remote_count;
      copied = end < css.size() ? end + 1 : end;
      k = copied;
      continue;
    }
    size_t i = 0;
    size_t inner_copied = 0;
    while (i < inner.size()) {
      char c = inner[i];
      if (c == '\\') {
        i += 2;
        continue;
      }
      if (c != '"' && c != '\'') {
        ++i;
        continue;
      }
      size_t str_end = SkipString(inner, i);
      std::string_view before = TrimSpace(inner.substr(0, i));
      // A string already inside url( is left alone. Without this test the next pass would wrap
      // this one's output again and the text would keep changing.
      bool inside_url = before.size() >= 4 && EqualFoldASCII(before.substr(before.size() - 4), "url(");
      if (!inside_url) {
        out.append(inner.substr(inner_copied, i - inner_copied));
        out.append("url(").append(inner.substr(i, str_end - i)).append(")");
        inner_copied = str_end;
      }
      i = str_end;
    }
    out.append(inner.substr(inner_copied));
    // Resumes at the closing parenthesis. Image functions nested in the body need no visit of
    // their own, since the scan above covered strings at any depth.
    copied = end;
    k = end;
  }
  if (copied == 0) return std::string(css);
  out.append(css.substr(copied));
  return out;
}

std::string CleanOnce(std::string_view css, const Context& ctx) {
  std::string s = css.find('\\') != std::string_view::npos ? decodeEscapedKeywords(css) : std::string(css);
  // The plain searches spare the patterns on text that lacks their words. A search word must occur
  // in whatever its pattern can match: "binding" stands for -moz-binding, and "script" for both
  // javascript and vbscript.
  if (s.find("/*") != std::string::npos) RE2::GlobalReplace(&s, CommentPattern(), "");
  if (s.find('@') != std::string::npos) RE2::GlobalReplace(&s, ImportPattern(), "");
  if (ContainsFold(s, "expression") || ContainsFold(s, "binding") || ContainsFold(s, "behavior"))
    RE2::GlobalReplace(&s, ActiveContentPattern(), "");
  if (s.find('(') != std::string::npos) s = WrapImageFunctionStrings(s, ctx);
  if (ContainsFold(s, "url")) s = ReplaceURLs(s, ctx);
  if (ContainsFold(s, "script") || ContainsFold(s, "data")) RE2::GlobalReplace(&s, ScriptSchemePattern(), "");
  return s;
}

}  // namespace

std::string cssUnescape(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out.push_back(text[i++]);
      continue;
    }
    if (i + 1 < text.size() && IsNewline(text[i + 1])) {
      i += (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') ? 3 : 2;
      continue;
    }
    // A lone backslash at the end yields nothing.
    if (i + 1 >= text.size()) break;
    auto [cp, next] = ReadEscape(text, i);
    utf8::Append(out, cp);
    i = next;
  }
  return out;
}

std::string decodeEscapedKeywords(std::string_view css) {
  std::string out;
  size_t copied = 0;
  size_t i = 0;
  while (i < css.size()) {
    if (!IsIdentChar(css[i]) && !AtValidEscape(css, i)) {
      ++i;
      continue;
    }
    // A run of identifier characters and escapes.
    size_t start = i;
    bool escaped = false;
    std::string plain;
    while (i < css.size()) {
      if (AtValidEscape(css, i)) {
        auto [cp, next] = ReadEscape(css, i);
        utf8::Append(plain, cp);
        escaped = true;
        i = next;
      } else if (IsIdentChar(css[i])) {
        plain.push_back(css[i++]);
      } else {
        break;
      }
    }
    if (!escaped) continue;
    // The whole run is compared, not a part of it: "\75 rl" gives "url" and is written out, while
    // "\75 rl-x" gives "url-x" and keeps its escape. The output uses plain, so capitals survive.
    std::string lower = ToLowerASCII(plain);
    bool watched = false;
    for (auto w : kWatchedNames) watched = watched || lower == w;
    if (!watched) continue;
    out.append(css.substr(copied, start - copied));
    out.append(plain);
    copied = i;
  }
  // A replaced run ends past index 0, so 0 here means that nothing was replaced.
  if (copied == 0) return std::string(css);
  out.append(css.substr(copied));
  return out;
}

std::string sanitizeCSS(std::string_view css, const InlineImageTable& inline_images, bool block_remote,
                        int* remote_count) {
  if (TrimSpace(css).empty()) return "";
  Context ctx{inline_images, block_remote, remote_count};
  // A further pass runs only when the last one changed something: the
  // removals shrink the text and the url() replacement is stable on its own
  // output, so this ends after a pass or two. A text that keeps changing is
  // not CSS worth keeping.
  std::string previous(css);
  std::string current = CleanOnce(previous, ctx);
  for (int pass = 0; current != previous; ++pass) {
    // One pass ran before the loop and up to eight run inside it. If the ninth still changed the
    // text, the result is empty, though references counted by then stay counted.
    if (pass == 8) return "";
    previous = std::move(current);
    current = CleanOnce(previous, ctx);
  }
  return current;
}

}  // namespace corvane::services::detail
