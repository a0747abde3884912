// The HTTP side of corvane-webtest: the page the program carries, served on
// 127.0.0.1 with the same bridge script as the window but its HTTP transport
// (bridge_script.h), calls answered by the application's dispatcher, events
// as server-sent events, and the test-only controls.
//
// Every request must carry the run's token: the page's first address
// "/?token=T" sets it as an HttpOnly, SameSite=Strict cookie that the page's
// later requests (assets, calls, events) carry by themselves; test programs
// send the header "X-Corvane-Token: T". Anything else is refused with 403,
// so no other page or program on the machine can call the application.
//
// Routes:
//   GET  /, /index.html          the page, with the bridge script and the
//                                window's content security policy
//   GET  /assets/...             the page's files
//   GET  /__corvane/bridge.js    the bridge script
//   POST /__corvane/call/<name>  one call: body = argument array; answer =
//                                "1"+result JSON or "0"+error text
//   POST /__corvane/shell        the bridge's notes ("drag")
//   GET  /__corvane/events       server-sent events, data = [name, payload]
//   GET  /__test/calls           the calls made so far (JSON list of
//                                {op, args, ok, result | error})
//   POST /__test/calls/clear     forgets them
//   POST /__test/*               the controls handed in (see Options)
//   GET  /__test/state           the application side's record (Options)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json.h"

namespace corvane::webtest {

struct PageTestServerOptions {
  std::vector<std::string> operations;
  std::function<Result<std::string>(std::string_view operation, std::string_view args_json)> dispatch;
  // POST /__test/<name> with a JSON body: the named control's answer (JSON
  // text) or its error (400 with the text).
  std::function<Result<std::string>(std::string_view control, const Json& body)> control;
  // GET /__test/state: JSON text.
  std::function<std::string()> state;
  // The page's notes ("drag").
  std::function<void(std::string_view note)> note;
};

class PageTestServer {
 public:
  // Binds a free port on 127.0.0.1 and starts serving.
  static Result<std::unique_ptr<PageTestServer>> Start(PageTestServerOptions options);
  ~PageTestServer();  // stops serving and ends every event stream
  PageTestServer(const PageTestServer&) = delete;
  PageTestServer& operator=(const PageTestServer&) = delete;

  int port() const;
  const std::string& token() const;

  // Hands an event to every open event stream (dropped when none is open,
  // as the window drops events while no page is loaded). Any thread.
  void PushEvent(std::string_view name, std::string_view payload_json);

  struct State;

 private:
  PageTestServer() = default;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::webtest
