/*
 * Reads typed values out of a tool call's arguments: one shared lookup finds the member, and each
 * reader checks its JSON kind before converting it, so a mismatch gives a default instead of an
 * error.
 */
#include "mcp/arguments.h"

#include <cmath>

#include "common/utf8.h"

namespace corvane::mcp::detail {
namespace {

const Json* member(const Json& args, const char* name) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(name);
  return it == args.end() ? nullptr : &*it;
}

}  // namespace

std::string strArg(const Json& args, const char* name) {
  const Json* v = member(args, name);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

std::string trimmedArg(const Json& args, const char* name) { return std::string(TrimSpace(strArg(args, name))); }

int64_t intArg(const Json& args, const char* name, int64_t fallback) {
  const Json* v = member(args, name);
  if (v == nullptr || !v->is_number()) return fallback;
  // Truncation comes before the range test, so 2.7 gives 2 while 0.9 becomes 0 and gives the
  // fallback.
  const double t = std::trunc(v->get<double>());
  // 2^63 is the first double outside the 64-bit range.
  if (!(t > 0) || t >= 9223372036854775808.0) return fallback;
  return static_cast<int64_t>(t);
}

bool boolArg(const Json& args, const char* name) {
  const Json* v = member(args, name);
  return v != nullptr && v->is_boolean() && v->get<bool>();
}

}  // namespace corvane::mcp::detail
