// The reminder time the page hands UpdateMessageMeta.
#pragma once

#include <cstdint>
#include <string_view>

namespace corvane::app {

// The Unix seconds of an RFC 3339 date and time ("2026-05-01T09:00:00+08:00",
// a fraction of a second allowed and dropped), read as given: surrounding
// blanks make it unreadable. 0 (no reminder) for a blank text and for one
// that does not read.
int64_t ParseSnoozeUntil(std::string_view text);

}  // namespace corvane::app
