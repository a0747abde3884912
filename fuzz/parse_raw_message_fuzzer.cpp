// libFuzzer target for the received-mail reader; built and run by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "parsed_message_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckParse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
