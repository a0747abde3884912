// libFuzzer target for the IMAP response reader and the record readers it
// feeds; built and run by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "imap_response_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckIMAPResponse(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
