// An instant with nanoseconds and the zone offset it is shown in.
//
// The zero value is 0001-01-01T00:00:00Z, which std::chrono::system_clock
// cannot hold; records use it for "never" (a token that never expires).
// Comparisons are by instant, whatever the offsets.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane {

struct CivilTime {
  int year;
  int month;   // 1..12
  int day;     // 1..31
  int hour;
  int minute;
  int second;
  int weekday; // 0 = Sunday
  int yearday; // 1..366
};

class Time {
 public:
  // Unix seconds of the zero time.
  static constexpr int64_t kZeroUnix = -62135596800;

  Time() = default;  // the zero time, in UTC

  static Time Now();                                  // in the local zone
  static Time FromUnix(int64_t sec, int64_t nsec = 0);  // in the local zone
  static Time FromUnixUTC(int64_t sec, int64_t nsec = 0);
  // A civil date and time in the given zone offset (seconds east of UTC).
  static Time FromCivil(int year, int month, int day, int hour, int minute, int second, int64_t nsec,
                        int offset_seconds);

  bool IsZero() const { return sec_ == kZeroUnix && nsec_ == 0; }
  int64_t Unix() const { return sec_; }
  int64_t UnixMilli() const { return sec_ * 1000 + nsec_ / 1000000; }
  int32_t Nanosecond() const { return nsec_; }
  int32_t Offset() const { return offset_; }

  Time UTC() const { return In(0); }
  Time Local() const;  // the same instant in the local zone (honours TZ)
  Time In(int offset_seconds) const;
  Time Add(std::chrono::nanoseconds d) const;
  Time Truncated() const { Time t = *this; t.nsec_ = 0; return t; }  // whole seconds

  // The civil fields in this value's own offset.
  CivilTime Civil() const;

  bool Before(const Time& o) const { return sec_ < o.sec_ || (sec_ == o.sec_ && nsec_ < o.nsec_); }
  bool After(const Time& o) const { return o.Before(*this); }
  bool Equal(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  // Exact value equality: instant and offset.
  bool operator==(const Time& o) const = default;

  // RFC 3339 with the value's offset ("Z" for UTC) and a fraction only when it
  // is not zero (trailing zeros dropped).
  std::string FormatRFC3339Nano() const;
  // RFC 3339 without any fraction.
  std::string FormatRFC3339() const;
  // Reads RFC 3339 (with or without a fraction, "Z" or an offset).
  static Result<Time> ParseRFC3339(std::string_view text);

  std::chrono::system_clock::time_point ToSystem() const;

 private:
  int64_t sec_ = kZeroUnix;  // Unix seconds
  int32_t nsec_ = 0;         // 0..999999999
  int32_t offset_ = 0;       // seconds east of UTC
};

// The local zone's offset at the given Unix second (honours TZ).
int LocalOffsetAt(int64_t unix_sec);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d);

}  // namespace corvane
