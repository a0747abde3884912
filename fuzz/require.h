// The one check every fuzz property uses. A violation aborts, which both
// libFuzzer and the test runner report with the input that caused it.
#pragma once

#include <cstdlib>

namespace corvane::fuzz {

inline void Require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace corvane::fuzz
