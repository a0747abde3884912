// libFuzzer target for the vault opened over damaged files; built and
// run by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "vault_file_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckVaultFiles(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
