// The page bridge: the one script injected into the page's top frame at
// document start, and the wire forms of calls, replies and events on both of
// its transports.
//
// The page sees one object, window.corvane:
//   corvane.app.<Operation>(...args) -> Promise   one property per bound
//       operation; the promise resolves with the decoded JSON result or
//       rejects with an Error whose message is the operation's error text
//   corvane.EventsOn(name, handler) -> unsubscribe   handler(payload) runs
//       for every event of that name until unsubscribe() is called
// and the drag region: a primary-button press whose target has the CSS
// custom property --corvane-drag computed to "drag" (the property inherits;
// "no-drag" inside a drag region turns it off), followed by a move with the
// button held, asks the window to follow the pointer. A second click of a
// double click never starts a drag, so the page's double-click handler runs.
// A frameless window is resized by bands along its edges (see BridgeScript).
//
// Transports:
//   kWebKit  calls go through the script message handler "corvaneCall" (with
//            reply), the drag and ready notes through "corvaneShell"; events
//            arrive as evaluated script calls of window.__corvaneEmit.
//   kHttp    (the page test bridge) calls are POST /__corvane/call/<name>
//            with the argument array as body, notes are POST /__corvane/shell,
//            events arrive as server-sent events from GET /__corvane/events.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

namespace corvane::platform {

enum class BridgeTransport { kWebKit, kHttp };

// The script for these operation names (ASCII identifiers). With
// resize_edges, invisible bands along the window's edges and corners send
// "resize:<n|s|e|w|ne|nw|se|sw>" on a press (a frameless window has no
// border of its own); window.__corvaneFrame(false) hides them (maximised).
std::string BridgeScript(BridgeTransport transport, std::span<const std::string_view> operations,
                         bool resize_edges = false);

// A call as the page sends it: "<name>\n<JSON array of arguments>".
struct CallMessage {
  std::string_view operation;
  std::string_view args_json;
};
// Splits a call message; the name must be 1 to 64 ASCII letters, digits or
// '_'. The arguments are not parsed here (the dispatcher does that, after its
// byte cap).
Result<CallMessage> ParseCallMessage(std::string_view message);

// The reply text: "1" and the result's JSON, or "0" and the error's text.
std::string EncodeCallReply(const Result<std::string>& result);

// The script that hands one event to the page: the name and the payload's
// JSON both travel as string literals, so a payload that is not valid JSON
// can only fail to parse in the page, never run as script.
std::string EventScript(std::string_view name, std::string_view payload_json);
// The data of one server-sent event: the JSON array [name, payload text].
std::string EventStreamData(std::string_view name, std::string_view payload_json);

}  // namespace corvane::platform
