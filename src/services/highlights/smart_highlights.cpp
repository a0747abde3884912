#include "services/highlights/smart_highlights.h"

#include <algorithm>

#include <re2/re2.h>

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::services {
namespace {

constexpr size_t kBodySearchChars = 4000;

const RE2& Compile(const char* pattern, bool longest = false) {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_longest_match(longest);
  // Deliberately leaked: shared read-only by every thread until the end.
  return *new RE2(pattern, o);
}

const RE2& ChineseCodePattern() {
  static const RE2& re = Compile(R"((?i)(?:验证码|校验码|动态码|安全码|一次性代码|口令)[^\dA-Za-z]{0,16}(\d{4,8})\b)");
  return re;
}
const RE2& EnglishCodePattern() {
  static const RE2& re = Compile(
      R"((?i)(?:verification\s+code|security\s+code|one-time\s+code|login\s+code|passcode|OTP|your\s+code(?:\s+is)?)[^\dA-Za-z]{0,16}(\d{4,8})\b)");
  return re;
}
const RE2& TrackingNumberPattern() {
  static const RE2& re = Compile(R"((?i)\b((?:SF|JD|YT|ZT|ST|YD|EMS)\d{9,15})\b)");
  return re;
}
// Leftmost-longest: where both number forms match at the same place the
// longer wins, so "¥12345.67" is taken whole rather than as "¥123". The
// pattern has no lazy quantifier for that mode to change.
const RE2& AmountPattern() {
  static const RE2& re =
      Compile(R"((?i)(?:¥|￥|RMB\s*|USD\s*|\$)(\d{1,3}(?:,\d{3})*(?:\.\d{1,2})?|\d+(?:\.\d{1,2})?))", true);
  return re;
}

models::SmartHighlight Highlight(const char* kind, const char* caption, std::string value) {
  models::SmartHighlight h;
  h.ID = std::string(kind) + "::" + value;
  h.Kind = kind;
  h.Label = std::string(caption) + " " + value;
  h.CopyValue = std::move(value);
  return h;
}

// The longest run of ASCII digits in text (the patterns' \d).
size_t LongestDigitRun(std::string_view text) {
  size_t longest = 0, run = 0;
  for (char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

std::vector<models::SmartHighlight> ExtractSmartHighlights(std::string_view subject, std::string_view body) {
  // The first characters of the body, each bad byte one character, as the
  // whole body sanitized would begin: a long body is not copied whole.
  std::string text = utf8::Sanitize(subject);
  text.push_back('\n');
  text.append(utf8::Sanitize(utf8::Prefix(body, kBodySearchChars)));

  // Every pattern needs digits: a code four in a row, a tracking number
  // nine, an amount one. A list asks this of every row it shows, and most
  // rows have no such run, so the patterns run only where they can match.
  std::vector<models::SmartHighlight> out;
  const size_t digits = LongestDigitRun(text);
  if (digits == 0) return out;
  std::string code;
  if (digits >= 4 &&
      (RE2::PartialMatch(text, ChineseCodePattern(), &code) || RE2::PartialMatch(text, EnglishCodePattern(), &code)))
    out.push_back(Highlight(models::highlight_kind::kVerificationCode, "验证码", code));

  std::string tracking;
  if (digits >= 9 && RE2::PartialMatch(text, TrackingNumberPattern(), &tracking))
    out.push_back(Highlight(models::highlight_kind::kTrackingNumber, "运单", ToUpper(tracking)));

  re2::StringPiece whole;
  if (AmountPattern().Match(text, 0, text.size(), RE2::UNANCHORED, &whole, 1))
    out.push_back(Highlight(models::highlight_kind::kAmount, "金额",
                            std::string(TrimSpace(std::string_view(whole.data(), whole.size())))));
  return out;
}

}  // namespace corvane::services
