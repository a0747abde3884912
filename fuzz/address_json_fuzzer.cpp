// libFuzzer target for the store's recipient-list JSON reader, against the
// general JSON path; built and run by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "address_json_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckAddressJson(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
