/*
 * Turns an event payload into one JSON object, writing string values as JSON strings and the
 * variant's other alternative, int64_t, as integers.
 */
#include "services/sync/events.h"

#include "common/json.h"

namespace corvane::services {

std::string EventPayloadJSON(const EventPayload& payload) {
  JsonWriter w;
  w.BeginObject();
  for (const auto& [key, value] : payload) {
    w.Key(key);
    if (const auto* text = std::get_if<std::string>(&value)) {
      w.String(*text);
    } else {
      w.Int(std::get<int64_t>(value));
    }
  }
  w.EndObject();
  return w.Take();
}

}  // namespace corvane::services
