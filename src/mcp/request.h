// One JSON-RPC request line of the MCP server, decoded the way its clients
// expect: member names matched without regard to letter case (the later of
// two that match wins), unknown members ignored, every number held as a
// double, and a member of the wrong kind failing the whole line.
//
// Limits: the caller caps the line's bytes before it gets here; nesting of
// objects and arrays is capped at kMaxRequestNesting, so a hostile line costs
// memory in proportion to its length and nothing more. Invalid UTF-8 and
// unpaired UTF-16 surrogate escapes inside strings read as U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"

namespace corvane::mcp {

inline constexpr int kMaxRequestNesting = 10000;

struct Request {
  std::optional<Json> id;         // absent or null: a notification
  std::string method;             // empty when absent or null
  Json params = Json::object();   // absent or null: empty
};

// Decodes one line holding a JSON object (or the literal null, an empty
// request). Anything else is an error: text that is not JSON, trailing text,
// a top-level array or scalar, nesting beyond the cap, `method` or `jsonrpc`
// not a text, `params` not an object.
Result<Request> DecodeRequest(std::string_view line);

}  // namespace corvane::mcp
