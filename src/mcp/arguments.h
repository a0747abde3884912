// Readers of a tool call's arguments object. Every tool reads its arguments
// only through these; a member of another JSON kind counts as absent. JSON
// numbers arrive as doubles (see request.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

namespace corvane::mcp::detail {

// The member when it is a JSON text, else "". Not trimmed.
std::string strArg(const Json& args, const char* name);
// strArg with leading and trailing Unicode white space removed, as the tools
// read every text argument unless they say otherwise.
std::string trimmedArg(const Json& args, const char* name);
// A JSON number truncated toward zero when that is above 0 and within the
// 64-bit range; else fallback (also for a number given as text).
int64_t intArg(const Json& args, const char* name, int64_t fallback);
// The member when it is a JSON boolean, else false.
bool boolArg(const Json& args, const char* name);

}  // namespace corvane::mcp::detail
