// libFuzzer target for the received-header readers (encoded words, media
// types, address lists); built and run by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "mime_headers_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckMIMEHeaders(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
