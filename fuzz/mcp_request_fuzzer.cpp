// libFuzzer target for the MCP server's request handling (JSON-RPC framing
// and tool arguments); built and run by scripts/fuzz.
#include <cstddef>
#include <cstdint>

#include "mcp_request_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvane::fuzz::CheckMCPRequests(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
