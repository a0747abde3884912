// libFuzzer target for the page bridge's operation dispatch over a real
// App; built and run by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "app_operations_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckAppOperations(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
