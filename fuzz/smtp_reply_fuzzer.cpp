// libFuzzer target for the SMTP reply parser; built and run by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "smtp_reply_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckSMTPReply(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
