/*
 * Turns reminder text into Unix seconds; blank, unreadable and exact-epoch input all give 0.
 */
#include "app/snooze.h"

#include "common/time.h"
#include "common/utf8.h"

namespace corvane::app {

int64_t ParseSnoozeUntil(std::string_view text) {
  if (TrimSpace(text).empty()) return 0;
  auto t = Time::ParseRFC3339(text);
  return t ? t->Unix() : 0;
}

}  // namespace corvane::app
