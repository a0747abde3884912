// set_email_snooze: sets a message's reminder from an RFC 3339 date and time
// with a zone (a fraction of a second is dropped), or clears it with an
// empty one. The answer carries the stored Unix seconds, not a date text.
#include "mcp/arguments.h"
#include "mcp/tools/tools.h"

namespace corvane::mcp::detail {

Result<std::string> toolSetEmailSnooze(ToolEnv& env, const Context&, const Json& args) {
  const std::string id = trimmedArg(args, "message_id");
  if (id.empty()) return Fail("message_id 不能为空");
  const std::string until = trimmedArg(args, "snooze_until");
  int64_t unix_seconds = 0;
  if (!until.empty()) {
    auto t = Time::ParseRFC3339(until);
    if (!t) return std::unexpected(Error::WithCause("snooze_until 需为 ISO8601/RFC3339 格式: " + t.error().Text(), t.error()));
    unix_seconds = t->Unix();
  }
  if (auto saved = env.store.UpdateMessageMeta(id, std::nullopt, std::nullopt, unix_seconds); !saved) {
    return Fail(saved.error());
  }
  JsonWriter w;
  w.BeginObject().Member("message_id", id).Member("snooze_until", unix_seconds).EndObject();
  return w.Take();
}

}  // namespace corvane::mcp::detail
