/*
 * Picks the link by which a reader can leave a mailing list. The HTML is searched first; the plain
 * text is tried only when the HTML is blank or its anchors give no URL. Both searches pass their
 * candidates through the same cleaning, where an empty result means rejected and sends the search
 * on to the next anchor or line.
 */
#include "services/highlights/unsubscribe_link.h"

#include <re2/re2.h>

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::services {
namespace {

constexpr int kMaxAnchors = 250;
constexpr size_t kMaxURLBytes = 1024;

const RE2& Compile(const char* pattern) {
  RE2::Options o;
  o.set_log_errors(false);
  return *new RE2(pattern, o);  // shared read-only until the end
}

// Group 1 the link target, group 2 the markup between the tags.
const RE2& AnchorPattern() {
  static const RE2& re = Compile(R"re((?is)<a\b[^>]*\bhref\s*=\s*["'](https?://[^"'\s]+)["'][^>]*>([\s\S]*?)</a>)re");
  return re;
}
const RE2& MarkupTagPattern() {
  static const RE2& re = Compile(R"(<[^>]+>)");
  return re;
}
const RE2& PlainURLPattern() {
  static const RE2& re = Compile(R"re(https?://[^\s<>"'()]+)re");
  return re;
}
const RE2& UnsubscribeWordsPattern() {
  static const RE2& re = Compile(
      R"((?i)(unsubscribe|opt[\s-]?out|manage\s+subscription|email\s+preferences|退订|取消订阅|退訂|停止接收|配信停止|購読解除))");
  return re;
}

bool NamesUnsubscribing(std::string_view s) {
  return RE2::PartialMatch(re2::StringPiece(s.data(), s.size()), UnsubscribeWordsPattern());
}

// "&amp;" read as "&", white space trimmed, trailing ".,;)>]" cut; only an
// http or https URL of at most 1024 bytes is accepted.
std::string cleanUnsubscribeURL(std::string_view raw) {
  std::string url(TrimSpace(ReplaceAll(raw, "&amp;", "&")));
  while (!url.empty() && std::string_view(".,;)>]").find(url.back()) != std::string_view::npos) url.pop_back();
  std::string lower = ToLowerASCII(url.substr(0, 8));
  if (!lower.starts_with("https://") && !lower.starts_with("http://")) return "";
  if (url.size() > kMaxURLBytes) return "";
  return url;
}

std::string FromAnchors(std::string_view html) {
  re2::StringPiece input(html.data(), html.size());
  re2::StringPiece target, inner;
  std::string fallback;
  // Each match uses up one try, even when its URL is then rejected. target and inner point into
  // html, which must outlive the loop.
  for (int n = 0; n < kMaxAnchors && RE2::FindAndConsume(&input, AnchorPattern(), &target, &inner); ++n) {
    std::string url = cleanUnsubscribeURL(std::string_view(target.data(), target.size()));
    if (url.empty()) continue;
    std::string visible(inner.data(), inner.size());
    // A space keeps words apart: "email<br>preferences" becomes "email preferences", which the
    // pattern needs to match.
    RE2::GlobalReplace(&visible, MarkupTagPattern(), " ");
    if (NamesUnsubscribing(TrimSpace(visible))) return url;
    // Only remembered, since a later anchor with matching visible text still wins.
    if (fallback.empty() && NamesUnsubscribing(url)) fallback = url;
  }
  return fallback;
}

std::string FromText(std::string_view text) {
  size_t start = 0;
  // For "a\n" (size 2) start runs 0, 2, 3: the empty last line is visited, then the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    re2::StringPiece found;
    // Only the line's first address is tried.
    if (NamesUnsubscribing(line) &&
        PlainURLPattern().Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED, &found, 1)) {
      std::string url = cleanUnsubscribeURL(std::string_view(found.data(), found.size()));
      if (!url.empty()) return url;
    }
    start = end + 1;
  }
  return "";
}

}  // namespace

std::string ExtractUnsubscribeURL(std::string_view html, std::string_view text) {
  if (!TrimSpace(html).empty()) {
    std::string valid = utf8::Sanitize(html);
    std::string url = FromAnchors(valid);
    if (!url.empty()) return url;
  }
  if (!TrimSpace(text).empty()) return FromText(utf8::Sanitize(text));
  return "";
}

}  // namespace corvane::services
