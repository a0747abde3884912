/*
 * Converts between UTC seconds with nanoseconds, calendar fields and RFC 3339 text. The factories
 * go through FromUnixUTC, which brings the nanoseconds into 0..999999999; the comparisons and
 * ToSystem depend on that range. The offset is stored beside the instant and is added only when
 * calendar fields are worked out. Parsing checks the text, then goes through FromCivil and
 * DaysFromCivil; formatting runs the other way through Civil and CivilFromDays. Divisions round
 * down rather than toward zero, so instants before 1970 land on the right second and day.
 */
#include "common/time.h"

#include <ctime>

namespace corvane {

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from 1 March, so January and February belong to the year before and a leap
  // day falls at the very end. Eras are blocks of 400 years, each exactly 146097 days long.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months run from March = 0 to February = 11, and (153 * month + 2) / 5 gives the days before
  // each. For 1970-01-01 the year is 1969, era 4, yoe 369 and doy 306, so doe is 135080 and 584388
  // + 135080 - 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The leap days already passed are taken out before dividing by 365, or the last days of a long
  // run of years would count as the next year. Day 0 gives doe 135080, yoe 369, doy 306 and mp 10,
  // which is 1 January once the year is moved on to 1970.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

int LocalOffsetAt(int64_t unix_sec) {
  time_t t = static_cast<time_t>(unix_sec);
  struct tm tm {};
  // A second that localtime_r cannot convert is shown with offset 0, that is, as UTC.
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return static_cast<int>(tm.tm_gmtoff);
}

// Rounds toward negative infinity, where C++ division truncates toward zero: -1 / 86400 gives -1
// here, not 0. b must not be zero.
static int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

Time Time::Now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return FromUnix(FloorDiv(ns, 1000000000), ns - FloorDiv(ns, 1000000000) * 1000000000);
}

Time Time::FromUnixUTC(int64_t sec, int64_t nsec) {
  Time t;
  // The carry must be taken before nsec is reduced, or it would be lost. With sec 10 and nsec -1
  // the carry is -1, which leaves sec 9 and nsec 999999999.
  sec += FloorDiv(nsec, 1000000000);
  nsec -= FloorDiv(nsec, 1000000000) * 1000000000;
  t.sec_ = sec;
  t.nsec_ = static_cast<int32_t>(nsec);
  t.offset_ = 0;
  return t;
}

Time Time::FromUnix(int64_t sec, int64_t nsec) { return FromUnixUTC(sec, nsec).Local(); }

Time Time::FromCivil(int year, int month, int day, int hour, int minute, int second, int64_t nsec,
                     int offset_seconds) {
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // A zone east of UTC is ahead of it, so its offset is subtracted: 12:00 at 7200 is stored as
  // 10:00 UTC. The fields are not checked here; ParseRFC3339 does that before calling.
  int64_t sec = days * 86400 + hour * 3600 + minute * 60 + second - offset_seconds;
  Time t = FromUnixUTC(sec, nsec);
  t.offset_ = offset_seconds;
  return t;
}

Time Time::Local() const { return In(LocalOffsetAt(sec_)); }

Time Time::In(int offset_seconds) const {
  Time t = *this;
  t.offset_ = offset_seconds;
  return t;
}

Time Time::Add(std::chrono::nanoseconds d) const {
  // A negative d, or one longer than a second, is carried into the seconds by FromUnixUTC, which
  // resets the offset to 0; the next line puts it back.
  Time t = FromUnixUTC(sec_, static_cast<int64_t>(nsec_) + d.count());
  t.offset_ = offset_;
  return t;
}

CivilTime Time::Civil() const {
  int64_t local = sec_ + offset_;
  // Rounding down keeps rem in 0..86399 before 1970 too: local -1 becomes day -1 with rem 86399,
  // which reads as 23:59:59.
  int64_t days = FloorDiv(local, 86400);
  int64_t rem = local - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  CivilTime c{};
  c.year = static_cast<int>(y);
  c.month = static_cast<int>(m);
  c.day = static_cast<int>(d);
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  int64_t wd = (days + 4) % 7;  // 1970-01-01 was a Thursday
  // The remainder takes the sign of days + 4: day -5 gives -1, which becomes 6, a Saturday.
  if (wd < 0) wd += 7;
  c.weekday = static_cast<int>(wd);
  c.yearday = static_cast<int>(days - DaysFromCivil(y, 1, 1) + 1);
  return c;
}

static void AppendPadded(std::string& out, int64_t v, int width) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (v < 0) out.push_back('-');
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out.push_back('0');
  out += digits;
}

static std::string Format(const Time& t, bool fraction) {
  CivilTime c = t.Civil();
  std::string out;
  out.reserve(36);
  AppendPadded(out, c.year, 4);
  out.push_back('-');
  AppendPadded(out, c.month, 2);
  out.push_back('-');
  AppendPadded(out, c.day, 2);
  out.push_back('T');
  AppendPadded(out, c.hour, 2);
  out.push_back(':');
  AppendPadded(out, c.minute, 2);
  out.push_back(':');
  AppendPadded(out, c.second, 2);
  if (fraction && t.Nanosecond() != 0) {
    std::string frac;
    // Padding to nine digits keeps the place value before trailing zeros go: 5000000 becomes
    // "005000000" and then "005".
    AppendPadded(frac, t.Nanosecond(), 9);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    out.push_back('.');
    out += frac;
  }
  int off = t.Offset();
  if (off == 0) {
    out.push_back('Z');
  } else {
    out.push_back(off < 0 ? '-' : '+');
    if (off < 0) off = -off;
    AppendPadded(out, off / 3600, 2);
    out.push_back(':');
    AppendPadded(out, off / 60 % 60, 2);
  }
  return out;
}

std::string Time::FormatRFC3339Nano() const { return Format(*this, true); }
std::string Time::FormatRFC3339() const { return Format(*this, false); }

Result<Time> Time::ParseRFC3339(std::string_view s) {
  auto bad = [&]() { return Fail("parsing time \"" + std::string(s) + "\": not RFC 3339"); };
  auto num = [&](size_t pos, size_t len, int& out) {
    if (pos + len > s.size()) return false;
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
  };
  int y, mo, d, h, mi, se;
  // The size test comes first because the indexes below reach 18 unchecked. The shortest accepted
  // text has 20 bytes: 19 for date and time, and a "Z".
  if (s.size() < 20 || !num(0, 4, y) || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d) ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !num(11, 2, h) || s[13] != ':' || !num(14, 2, mi) ||
      s[16] != ':' || !num(17, 2, se)) {
    return bad();
  }
  // Second 60 is refused, so a leap second does not parse.
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || se > 59) return bad();
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The table allows 29 days in February; the leap test then rules out the 29th in years such as
  // 1900, while 2000 passes.
  if (d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return bad();
  size_t pos = 19;
  int64_t nsec = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // The first digit is worth 100000000 ns, so ".5" gives 500000000. After nine digits scale
      // reaches 0, and further digits are read but cut off, not rounded.
      if (scale > 0) {
        nsec += (s[pos] - '0') * scale;
        scale /= 10;
      }
      ++pos;
    }
    if (pos == start) return bad();
  }
  if (pos >= s.size()) return bad();
  int offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    // num fails when its digits would run past the end, and the size test guards the read of the
    // colon, so a cut offset such as "+02:" is refused.
    if (!num(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !num(pos + 4, 2, om) || oh > 23 ||
        om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  // Text left over after the zone makes the whole input an error.
  if (pos != s.size()) return bad();
  return FromCivil(y, mo, d, h, mi, se, nsec, offset);
}

std::chrono::system_clock::time_point Time::ToSystem() const {
  using Clock = std::chrono::system_clock;
  // The clock spans only about 292 years either side of 1970 in
  // nanoseconds; the zero time and other instants beyond that saturate
  // instead of overflowing.
  constexpr int64_t kMaxSec = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() - 1;
  if (sec_ > kMaxSec) return Clock::time_point::max();
  if (sec_ < -kMaxSec) return Clock::time_point::min();
  // nsec_ is never negative, and kMaxSec stops a second short of the limit, which leaves room to
  // add it.
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(sec_) +
                                                                       std::chrono::nanoseconds(nsec_)));
}

}  // namespace corvane
