// libFuzzer target for modified UTF-7 mailbox names; built and run by
// scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "mutf7_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckMUTF7(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
