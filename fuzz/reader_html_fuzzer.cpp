// libFuzzer target for the reader's HTML preparation; built and run by
// scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "reader_html_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckReaderHTML(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
