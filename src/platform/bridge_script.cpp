/*
 * Builds the script injected into the page and encodes what passes between page and program.
 * BridgeScript fills the placeholders of a fixed template; the script then sends an operation's
 * name with its arguments as JSON, which ParseCallMessage splits when they come as one text.
 * EncodeCallReply tags the answer for the script's decode, and EventScript or EventStreamData
 * carries an event to its emit. Template and functions share these formats, so both sides must
 * change together. The script sends its ready note or opens its event stream last, once emit can
 * receive events.
 */
#include "platform/bridge_script.h"

#include "common/json.h"

namespace corvane::platform {
namespace {

// Kept to ES2017 and plain functions: it runs before any page script, in
// every page load, and must never throw.
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "corvane")) return;
  var OPERATIONS = @OPERATIONS@;
  var TRANSPORT = "@TRANSPORT@";
  var RESIZE_EDGES = @RESIZE_EDGES@;

  var send, note;
  if (TRANSPORT === "webkit") {
    var handlers = window.webkit.messageHandlers;
    send = function (op, argsText) { return handlers.corvaneCall.postMessage(op + "\n" + argsText); };
    note = function (kind) { handlers.corvaneShell.postMessage(kind); };
  } else {
    send = function (op, argsText) {
      return fetch("/__corvane/call/" + encodeURIComponent(op), {
        method: "POST", body: argsText, credentials: "same-origin", cache: "no-store",
        headers: { "Content-Type": "application/json" }
      }).then(function (response) { return response.text(); });
    };
    note = function (kind) {
      fetch("/__corvane/shell", { method: "POST", body: kind, credentials: "same-origin" }).catch(function () {});
    };
  }

  function decode(reply) {
    if (typeof reply === "string" && reply.charAt(0) === "1") return JSON.parse(reply.slice(1));
    if (typeof reply === "string" && reply.charAt(0) === "0") throw new Error(reply.slice(1));
    throw new Error("malformed reply from the desktop program");
  }

  function call(op, args) {
    return new Promise(function (resolve) {
      resolve(send(op, JSON.stringify(args)));
    }).then(decode);
  }

  var app = Object.create(null);
  OPERATIONS.forEach(function (name) {
    app[name] = function () { return call(name, Array.prototype.slice.call(arguments)); };
  });
  Object.freeze(app);

  var listeners = Object.create(null);
  function EventsOn(name, handler) {
    if (typeof name !== "string" || typeof handler !== "function") {
      throw new TypeError("EventsOn needs an event name and a handler function");
    }
    var list = listeners[name] || (listeners[name] = []);
    var entry = { handler: handler };
    list.push(entry);
    return function () {
      var at = list.indexOf(entry);
      if (at >= 0) list.splice(at, 1);
    };
  }

  function emit(name, payloadText) {
    var list = listeners[name];
    if (!list || list.length === 0) return;
    var payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (e) {
      console.error("corvane: event " + name + " carries malformed JSON");
      return;
    }
    list.slice().forEach(function (entry) {
      try { entry.handler(payload); } catch (e) { console.error(e); }
    });
  }

  Object.defineProperty(window, "corvane", { value: Object.freeze({ app: app, EventsOn: EventsOn }) });
  Object.defineProperty(window, "__corvaneEmit", { value: emit });

  // The drag region. Listeners sit on the window in the bubbling phase, so
  // the page's own handlers have seen the press first.
  var armed = false;
  window.addEventListener("mousedown", function (e) {
    armed = false;
    if (e.button !== 0 || e.detail > 1 || e.defaultPrevented || !(e.target instanceof Element)) return;
    armed = getComputedStyle(e.target).getPropertyValue("--corvane-drag").trim() === "drag";
  });
  window.addEventListener("mousemove", function (e) {
    if (!armed) return;
    armed = false;
    if ((e.buttons & 1) !== 0) note("drag");
  });
  window.addEventListener("mouseup", function () { armed = false; });

  // A frameless window has no border to resize it by: thin bands along the
  // edges and corners stand in for it, above the page and invisible; a press
  // on one asks the window to follow the pointer with that edge. They are
  // hidden while the window is maximised.
  var bands = [];
  var resizable = true;
  if (RESIZE_EDGES) {
    var B = "5px", C = "10px";
    var edges = [
      ["n", "top:0;left:" + C + ";right:" + C + ";height:" + B, "ns-resize"],
      ["s", "bottom:0;left:" + C + ";right:" + C + ";height:" + B, "ns-resize"],
      ["w", "left:0;top:" + C + ";bottom:" + C + ";width:" + B, "ew-resize"],
      ["e", "right:0;top:" + C + ";bottom:" + C + ";width:" + B, "ew-resize"],
      ["nw", "top:0;left:0;width:" + C + ";height:" + C, "nwse-resize"],
      ["se", "bottom:0;right:0;width:" + C + ";height:" + C, "nwse-resize"],
      ["ne", "top:0;right:0;width:" + C + ";height:" + C, "nesw-resize"],
      ["sw", "bottom:0;left:0;width:" + C + ";height:" + C, "nesw-resize"]
    ];
    var addBands = function () {
      edges.forEach(function (edge) {
        var band = document.createElement("div");
        band.setAttribute("data-corvane-resize", edge[0]);
        band.style.cssText = "position:fixed;z-index:2147483647;" + edge[1] + ";cursor:" + edge[2] +
          ";display:" + (resizable ? "block" : "none");
        band.addEventListener("mousedown", function (e) {
          if (e.button !== 0) return;
          e.preventDefault();
          e.stopPropagation();
          note("resize:" + edge[0]);
        });
        document.documentElement.appendChild(band);
        bands.push(band);
      });
    };
    if (document.readyState === "loading") {
      document.addEventListener("DOMContentLoaded", addBands);
    } else {
      addBands();
    }
  }
  Object.defineProperty(window, "__corvaneFrame", { value: function (on) {
    resizable = !!on;
    bands.forEach(function (band) { band.style.display = resizable ? "block" : "none"; });
  } });

  if (TRANSPORT === "webkit") {
    note("ready");
  } else {
    var events = new EventSource("/__corvane/events");
    events.onmessage = function (e) {
      var pair;
      try { pair = JSON.parse(e.data); } catch (err) { return; }
      emit(pair[0], pair[1]);
    };
  }
})();
)JS";

// The search resumes after the inserted text, so a replacement that itself contains the
// placeholder is not expanded again and the loop ends. The placeholder must not be empty: an empty
// one matches at every position and the loop would never finish.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// The ranges are spelled out so that the locale has no say, and bytes of multi-byte UTF-8
// characters are refused whether char is signed or not.
bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string BridgeScript(BridgeTransport transport, std::span<const std::string_view> operations,
                         bool resize_edges) {
  JsonWriter names;
  names.BeginArray();
  for (std::string_view op : operations) names.String(op);
  names.EndArray();
  std::string script(kScript);
  // A JSON array of strings is also a JavaScript array literal, so the names go in as they are.
  // The later replacements scan this inserted text too; names made of identifier characters hold
  // no '@' and so cannot be mistaken for a placeholder.
  ReplaceAll(script, "@OPERATIONS@", names.str());
  // The template already has quotes around this placeholder, so the bare word goes in; the resize
  // placeholder has none and becomes a boolean literal.
  ReplaceAll(script, "@TRANSPORT@", transport == BridgeTransport::kWebKit ? "webkit" : "http");
  ReplaceAll(script, "@RESIZE_EDGES@", resize_edges ? "true" : "false");
  return script;
}

// Splits at the first line feed, so later ones stay in the arguments: "Send\n[1,2]" has its line
// feed at index 4 and gives "Send" and "[1,2]". Empty arguments pass here. Both parts of the
// result are views into message, whose text must outlive them.
Result<CallMessage> ParseCallMessage(std::string_view message) {
  const size_t nl = message.find('\n');
  if (nl == std::string_view::npos) return Fail("page call: no argument list");
  const std::string_view name = message.substr(0, nl);
  if (name.empty() || name.size() > 64) return Fail("page call: bad operation name");
  for (char c : name) {
    if (!IsNameChar(c)) return Fail("page call: bad operation name");
  }
  return CallMessage{name, message.substr(nl + 1)};
}

// The script's decode looks at the first character and strips it: a result [1] travels as "1[1]"
// and resolves the promise, while the error "not found" travels as "0not found" and rejects it
// with that message.
std::string EncodeCallReply(const Result<std::string>& result) {
  if (result) return "1" + *result;
  return "0" + result.error().Text();
}

// The && guard makes the script do nothing in a document where the bridge has not defined its emit
// function. The payload arrives there as text, which emit parses once for all handlers of the
// event.
std::string EventScript(std::string_view name, std::string_view payload_json) {
  std::string script = "window.__corvaneEmit&&window.__corvaneEmit(";
  AppendJsonString(script, name);
  script += ',';
  AppendJsonString(script, payload_json);
  script += ");";
  return script;
}

// The payload is JSON text inside a JSON string, so the page parses twice: onmessage unpacks the
// pair, then emit parses the second element. For name "mail" and payload [1] the data is
// ["mail","[1]"].
std::string EventStreamData(std::string_view name, std::string_view payload_json) {
  std::string data = "[";
  AppendJsonString(data, name);
  data += ',';
  AppendJsonString(data, payload_json);
  data += ']';
  return data;
}

}  // namespace corvane::platform
