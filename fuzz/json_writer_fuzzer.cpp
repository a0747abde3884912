// libFuzzer target for the JSON writer read back by nlohmann; built and run
// by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "json_writer_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckJsonWriter(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
