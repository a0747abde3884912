/*
 * Serves the embedded page over HTTP and joins it to the application through the callbacks in the
 * options. Start prepares the bridge script and the index page once, sets the routes, binds a port
 * and listens on a thread of its own. A request passes the token check first and then reaches its
 * route; calls go to dispatch and are recorded. Events run the other way: PushEvent queues a frame
 * for each Subscriber, and that stream's worker writes it out. State::mu guards subscribers, calls
 * and stopping, and is taken before a Subscriber's mu where both are held.
 */
#include "webtest/page_test_server.h"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/random.h"
#include "platform/bridge_script.h"
#include "platform/embedded_files.h"
#include "platform/page_policy.h"

namespace corvane::webtest {
namespace {

constexpr const char* kCookie = "corvane_webtest";
// Once the list is full, further calls are still answered but no longer recorded, until the list
// is cleared.
constexpr size_t kMaxRecordedCalls = 10000;

// One open event stream.
struct Subscriber {
  // Guards queue and closed; cv is notified when either changes.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closed = false;
};

std::string CookieToken(const httplib::Request& req) {
  const std::string cookies = req.get_header_value("Cookie");
  const std::string key = std::string(kCookie) + "=";
  size_t at = 0;
  while ((at = cookies.find(key, at)) != std::string::npos) {
    // Takes the key only at the start of a cookie, so the end of a longer name, as in
    // "xcorvane_webtest=1", is passed over.
    if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
      const size_t start = at + key.size();
      // In "corvane_webtest=ab; x=1" the value starts at 16 and the ';' is at 18, so two
      // characters are taken. For the last cookie find returns npos, and the huge length makes
      // substr run to the end.
      return cookies.substr(start, cookies.find(';', start) - start);
    }
    at += key.size();
  }
  return "";
}

// Puts the bridge script right after "<head>" so that it runs before the scripts that follow in
// the page. Without a plain "<head>" the tag goes in front of everything, and without an index
// page the tag is all that is served.
std::string IndexWithBridge() {
  const auto* index = platform::FindFile(platform::PageFiles(), "/index.html");
  std::string html(index != nullptr ? index->bytes : "");
  const std::string tag = "<script src=\"/__corvane/bridge.js\"></script>";
  const size_t head = html.find("<head>");
  if (head == std::string::npos) return tag + html;
  // 6 is the length of "<head>".
  html.insert(head + 6, tag);
  return html;
}

}  // namespace

struct PageTestServer::State {
  PageTestServerOptions options;
  std::string token;
  std::string bridge_script;
  std::string index_html;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  std::mutex mu;
  bool stopping = false;
  std::vector<std::shared_ptr<Subscriber>> subscribers;
  std::vector<std::string> calls;  // JSON objects

  bool Authorized(const httplib::Request& req) {
    return req.get_header_value("X-Corvane-Token") == token || CookieToken(req) == token;
  }

  void Record(std::string_view op, std::string_view args, const Result<std::string>& r) {
    JsonWriter w;
    w.BeginObject().Member("op", op);
    // Arguments that parse are stored as JSON and others as a string, so a malformed call body
    // cannot break the list that /__test/calls puts together. The result goes in raw, which relies
    // on dispatch returning valid JSON.
    auto parsed = ParseJson(args);
    w.Key("args");
    if (parsed) {
      w.Raw(WriteJson(*parsed));
    } else {
      w.String(args);
    }
    w.Member("ok", r.has_value());
    if (r) {
      w.Key("result").Raw(*r);
    } else {
      w.Member("error", r.error().Text());
    }
    w.EndObject();
    std::lock_guard lock(mu);
    if (calls.size() < kMaxRecordedCalls) calls.push_back(w.Take());
  }

  void Routes();
};

void PageTestServer::State::Routes() {
  // Runs ahead of all routes. Unhandled lets the request go on to its route, Handled ends it with
  // the 403. The token in the query counts for the two page addresses alone; other requests need
  // the header or the cookie.
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if ((req.path == "/" || req.path == "/index.html") && req.get_param_value("token") == token) {
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (Authorized(req)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("missing or wrong token", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  auto page = [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy", std::string(platform::kPageContentSecurityPolicy));
    // "no-cache" lets the browser keep a copy but makes it ask again before using it, so a rebuilt
    // program does not meet an old page.
    res.set_header("Cache-Control", "no-cache");
    res.set_content(index_html, "text/html; charset=utf-8");
  };
  server.Get("/", page);
  server.Get("/index.html", page);
  server.Get("/__corvane/bridge.js", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "no-cache");
    res.set_content(bridge_script, "text/javascript; charset=utf-8");
  });
  server.Post(R"(/__corvane/call/([A-Za-z0-9_]{1,64}))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string op = req.matches[1];
    // Runs on the request's own worker, and the page waits until dispatch returns. A failed call
    // still has HTTP status 200; the error travels in the encoded reply.
    Result<std::string> r = options.dispatch ? options.dispatch(op, req.body)
                                             : Result<std::string>(Fail("no application bound"));
    // Recorded before the reply is sent, so a test that has seen the answer also finds the call in
    // /__test/calls.
    Record(op, req.body, r);
    res.set_content(platform::EncodeCallReply(r), "text/plain; charset=utf-8");
  });
  server.Post("/__corvane/shell", [this](const httplib::Request& req, httplib::Response& res) {
    if (options.note) options.note(req.body);
    res.set_content("", "text/plain");
  });
  server.Get("/__corvane/events", [this](const httplib::Request&, httplib::Response& res) {
    auto sub = std::make_shared<Subscriber>();
    {
      // stopping is checked and the stream added under one lock. Either the destructor finds this
      // subscriber and closes it, or the request sees stopping and gets 503.
      std::lock_guard lock(mu);
      if (stopping) {
        res.status = 503;
        return;
      }
      subscribers.push_back(sub);
      // Needs no sub->mu: others reach the queue through subscribers, which mu still guards, and
      // the stream's own provider is not set yet.
      sub->queue.push_back(": open\n\n");  // lets the page's EventSource open at once
    }
    res.set_header("Cache-Control", "no-cache");
    // httplib calls the provider again and again until it returns false. Each round waits up to a
    // second for an event or the close, then sends all that is queued in one write.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, sub](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(sub->mu);
          sub->cv.wait_for(lock, std::chrono::seconds(1), [&] { return sub->closed || !sub->queue.empty(); });
          if (sub->closed) return false;
          // A comment now and then finds a stream whose page is gone.
          std::string out = sub->queue.empty() ? ": keep-alive\n\n" : "";
          while (!sub->queue.empty()) {
            out += sub->queue.front();
            sub->queue.pop_front();
          }
          // Released before the write, so a slow reader does not block PushEvent, which needs this
          // mutex.
          lock.unlock();
          return sink.write(out.data(), out.size());
        },
        [this, sub](bool) {
          // Runs when the stream ends, whichever side ended it, and so brings down the
          // eventStreams count in /__test/state.
          std::lock_guard lock(mu);
          std::erase(subscribers, sub);
        });
  });

  server.Get("/__test/calls", [this](const httplib::Request&, httplib::Response& res) {
    std::string out = "[";
    {
      std::lock_guard lock(mu);
      for (size_t i = 0; i < calls.size(); ++i) out += (i ? "," : "") + calls[i];
    }
    out += "]";
    res.set_content(out, "application/json");
  });
  server.Post("/__test/calls/clear", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(mu);
    calls.clear();
    res.set_content("null", "application/json");
  });
  server.Get("/__test/state", [this](const httplib::Request&, httplib::Response& res) {
    size_t streams;
    {
      std::lock_guard lock(mu);
      streams = subscribers.size();
    }
    // Without a state callback "app" is an empty object; text from the callback that does not
    // parse turns it into null.
    auto app_state = options.state ? ParseJson(options.state()) : Result<Json>(Json::object());
    JsonWriter w;
    w.BeginObject().Member("eventStreams", int64_t(streams)).Key("app");
    if (app_state) {
      w.Value(*app_state);
    } else {
      w.Null();
    }
    w.EndObject();
    res.set_content(w.str(), "application/json");
  });
  // The name pattern has no '/', so /__test/calls/clear does not match here. An empty body is read
  // as null, which lets a control without arguments be posted bare.
  server.Post(R"(/__test/([a-z-]{1,32}))", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = ParseJson(req.body.empty() ? "null" : req.body);
    Result<std::string> r = !body ? Result<std::string>(Fail(body.error()))
                            : options.control ? options.control(std::string(req.matches[1]), *body)
                                              : Result<std::string>(Fail("no controls"));
    if (!r) {
      res.status = 400;
      res.set_content(r.error().Text(), "text/plain; charset=utf-8");
      return;
    }
    res.set_content(*r, "application/json");
  });
  server.Get(R"(/assets/.*)", [](const httplib::Request& req, httplib::Response& res) {
    // Looked up by the whole request path, "/assets/" included, among the files built into the
    // program; nothing is read from disk.
    const auto* f = platform::FindFile(platform::PageFiles(), req.path);
    if (f == nullptr) {
      res.status = 404;
      return;
    }
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::string(f->bytes), std::string(platform::ContentTypeFor(req.path)));
  });
}

Result<std::unique_ptr<PageTestServer>> PageTestServer::Start(PageTestServerOptions options) {
  std::unique_ptr<PageTestServer> self(new PageTestServer());
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  state->token = RandomHex(16);
  // The views point into state->options, so they are made after the options have been moved there.
  std::vector<std::string_view> ops(state->options.operations.begin(), state->options.operations.end());
  state->bridge_script = platform::BridgeScript(platform::BridgeTransport::kHttp, ops);
  state->index_html = IndexWithBridge();
  // Calls may block for minutes and each event stream holds a worker.
  state->server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  state->Routes();
  // Bound here rather than on the thread, so the port is known and a failure can be returned
  // before Start ends.
  state->port = state->server.bind_to_any_port("127.0.0.1");
  if (state->port <= 0) return Fail("webtest: cannot bind a port on 127.0.0.1");
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->server.listen_after_bind(); });
  self->state_ = std::move(state);
  return self;
}

PageTestServer::~PageTestServer() {
  {
    // Marks the streams closed and wakes their workers, so they end now and not at the next
    // one-second timeout. The lock must be gone before the join below: ending streams take mu to
    // remove themselves, and the join would wait for them forever.
    std::lock_guard lock(state_->mu);
    state_->stopping = true;
    for (auto& sub : state_->subscribers) {
      std::lock_guard sub_lock(sub->mu);
      sub->closed = true;
      sub->cv.notify_all();
    }
  }
  state_->server.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

int PageTestServer::port() const { return state_->port; }

const std::string& PageTestServer::token() const { return state_->token; }

void PageTestServer::PushEvent(std::string_view name, std::string_view payload_json) {
  // The blank line ends an event in a server-sent stream; without it the browser would go on
  // collecting data.
  const std::string frame = "data: " + platform::EventStreamData(name, payload_json) + "\n\n";
  // Only queues the frame, so the caller does not wait for the network.
  std::lock_guard lock(state_->mu);
  for (auto& sub : state_->subscribers) {
    std::lock_guard sub_lock(sub->mu);
    sub->queue.push_back(frame);
    sub->cv.notify_all();
  }
}

}  // namespace corvane::webtest
