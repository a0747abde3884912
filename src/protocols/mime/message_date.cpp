/*
 * Turns the text of a Date header into a Time by reading it once from left to right.
 * ParseMessageDate moves one Scanner through the fields, skipping blanks and parenthesised
 * comments between them, and a missing required field ends the parse with nullopt. The day is
 * checked only after everything is read, because the length of a month depends on the year that
 * follows it. Text after the zone is not examined.
 */
#include "protocols/mime/message_date.h"

#include <array>
#include <string>

#include "common/utf8.h"

namespace corvane::protocols::mime {

namespace {

// Holds only a view and a position, so the text must outlive it, and a copy is a cheap way to read
// ahead.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  void SkipCFWS() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '(') {
        // Comments nest: "(a (b) c)" ends when depth is back at 0. An unclosed comment swallows
        // the rest of the text.
        int depth = 0;
        while (pos_ < s_.size()) {
          char d = s_[pos_++];
          if (d == '\\') ++pos_;
          else if (d == '(') ++depth;
          else if (d == ')' && --depth == 0) break;
        }
        // A backslash as the last character moves pos_ one past the end; without this clamp the
        // substr in Word would throw.
        if (pos_ > s_.size()) pos_ = s_.size();
      } else {
        return;
      }
    }
  }
  bool Empty() const { return pos_ >= s_.size(); }
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  bool Consume(char c) {
    // Peek also gives '\0' at the end, so Empty keeps a '\0' argument from stepping beyond it.
    if (Peek() == c && !Empty()) {
      ++pos_;
      return true;
    }
    return false;
  }
  // A run of digits (at most max_len); the number of digits read via *len.
  std::optional<int> Number(size_t max_len, size_t* len) {
    size_t start = pos_;
    int v = 0;
    // Callers ask for at most four digits, so v cannot exceed 9999. Digits beyond max_len stay
    // unread for the next step.
    while (pos_ < s_.size() && pos_ - start < max_len && s_[pos_] >= '0' && s_[pos_] <= '9') {
      v = v * 10 + (s_[pos_] - '0');
      ++pos_;
    }
    *len = pos_ - start;
    if (*len == 0) return std::nullopt;
    return v;
  }
  std::string_view Word() {
    size_t start = pos_;
    while (pos_ < s_.size() && ((s_[pos_] >= 'a' && s_[pos_] <= 'z') || (s_[pos_] >= 'A' && s_[pos_] <= 'Z'))) {
      ++pos_;
    }
    return s_.substr(start, pos_ - start);
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};

// Gives seconds east of UTC, so "EST" is -18000. Every path returns a value, which is why the
// caller dereferences the result unchecked.
std::optional<int> ZoneOffset(std::string_view name) {
  std::string z = ToLowerASCII(name);
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr std::array<Named, 10> kNamed{{{"ut", 0}, {"gmt", 0}, {"utc", 0}, {"z", 0},
                                                 {"est", -5}, {"edt", -4}, {"cst", -6},
                                                 {"cdt", -5}, {"mst", -7}, {"mdt", -6}}};
  for (const auto& n : kNamed) {
    if (z == n.name) return n.hours * 3600;
  }
  if (z == "pst") return -8 * 3600;
  if (z == "pdt") return -7 * 3600;
  // RFC 5322 §4.3: military zones are ambiguous in practice and read as UTC,
  // like every other name we do not know.
  return 0;
}

// month must be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

}  // namespace

std::optional<Time> ParseMessageDate(std::string_view text) {
  Scanner sc(text);
  size_t len = 0;
  sc.SkipCFWS();
  // Optional day of week.
  {
    // The copy leaves sc untouched when the text starts with a digit; a leading word must be
    // followed by a comma.
    Scanner probe = sc;
    std::string_view w = probe.Word();
    if (!w.empty()) {
      probe.SkipCFWS();
      if (!probe.Consume(',')) return std::nullopt;
      sc = probe;
      sc.SkipCFWS();
    }
  }
  auto day = sc.Number(2, &len);
  if (!day) return std::nullopt;
  sc.SkipCFWS();
  std::string month_name = ToLowerASCII(sc.Word());
  int month = 0;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    // Only three letters are compared, so "September" matches "sep"; the limit of nine letters
    // below fits that longest name.
    if (month_name.size() >= 3 && month_name.compare(0, 3, kMonths[i]) == 0) {
      month = static_cast<int>(i) + 1;
    }
  }
  if (month == 0 || month_name.size() > 9) return std::nullopt;
  sc.SkipCFWS();
  auto year = sc.Number(4, &len);
  if (!year) return std::nullopt;
  // "24" gives 2024, "99" gives 1999 and "124" gives 2024.
  if (len == 2) *year += *year < 50 ? 2000 : 1900;
  else if (len == 3) *year += 1900;
  sc.SkipCFWS();
  auto hour = sc.Number(2, &len);
  if (!hour) return std::nullopt;
  sc.SkipCFWS();
  if (!sc.Consume(':')) return std::nullopt;
  sc.SkipCFWS();
  auto minute = sc.Number(2, &len);
  if (!minute) return std::nullopt;
  int second = 0;
  sc.SkipCFWS();
  if (sc.Consume(':')) {
    sc.SkipCFWS();
    auto s = sc.Number(2, &len);
    if (!s) return std::nullopt;
    second = *s;
    sc.SkipCFWS();
  }
  int offset = 0;
  if (sc.Peek() == '+' || sc.Peek() == '-') {
    bool neg = sc.Peek() == '-';
    sc.Consume(sc.Peek());
    auto hhmm = sc.Number(4, &len);
    if (!hhmm || len != 4) return std::nullopt;
    // "-0330" is read as 330, split into 3 and 30, and becomes -12600 seconds.
    int hh = *hhmm / 100, mm = *hhmm % 100;
    if (hh > 23 || mm > 59) return std::nullopt;
    offset = (hh * 3600 + mm * 60) * (neg ? -1 : 1);
  } else {
    std::string_view zone = sc.Word();
    if (!zone.empty()) offset = *ZoneOffset(zone);
    // A missing zone is read as UTC.
  }
  if (*day < 1 || *day > DaysInMonth(*year, month) || *hour > 23 || *minute > 59 || second > 60) {
    return std::nullopt;
  }
  if (second == 60) second = 59;  // leap second
  return Time::FromCivil(*year, month, *day, *hour, *minute, second, 0, offset);
}

}  // namespace corvane::protocols::mime
