// Opening an address (web page, mailto:) with the desktop's default handler.
#pragma once

#include <string_view>

#include "common/error.h"

namespace corvane::os {

// Hands url to the desktop's opener (xdg-open on Linux) as one argument,
// without a shell, and returns once it has started; the opener is not waited
// for. A URL that is empty, starts with "-" (an opener option) or holds a NUL
// or another control character is refused before anything runs. A failed
// start gives "xdg-open failed with code %d" with the system error number.
Status OpenSystemURL(std::string_view url);

}  // namespace corvane::os
