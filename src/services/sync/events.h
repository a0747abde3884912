// What the engine reports: an event name and a payload map, through one
// notifier that the desktop program relays to its page (and that the MCP
// server leaves unset). The events, their keys and their order belong to the
// synchronisation operations; this file only fixes their shape.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>

namespace corvane::services {

// The three events the engine sends.
inline constexpr const char* kEventSyncStatus = "mail:sync-status";
inline constexpr const char* kEventSynced = "mail:synced";
inline constexpr const char* kEventNewArrivals = "mail:new-arrivals";

// A payload value: text or an integer.
using EventValue = std::variant<std::string, int64_t>;
// Keys in byte order; the page reads them by name.
using EventPayload = std::map<std::string, EventValue>;
// Called synchronously on the engine's task that produced the event; the
// engine goes on when it returns. It must not call back into the engine's
// locks (it may start engine operations on other tasks).
using Notifier = std::function<void(const std::string& event, const EventPayload& payload)>;

// The payload as a JSON object ({"accountId":"a1","newCount":3}), keys in
// byte order, written with the shared JSON writer.
std::string EventPayloadJSON(const EventPayload& payload);

}  // namespace corvane::services
