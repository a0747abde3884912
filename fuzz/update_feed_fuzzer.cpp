// libFuzzer target for the update feed, address checks and package
// unpacking; built and run by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "update_feed_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckUpdateInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
