/*
 * Requests go from Do() to a real server on loopback, and each outcome is read back as a Response
 * or as an Error whose kind or text is compared. The fixture registers its routes in SetUp and
 * only then starts the server, so a test just builds a Request, usually through Get(), sets limits
 * or hooks on it and passes it to Do(). Hooks run inside Do() and can end the request by returning
 * a failure. The last three tests start no server: they cover addresses, headers and form encoding
 * that need no answer.
 */
#include "protocols/http/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "protocols/http/form.h"
#include "support/loopback_http_server.h"

namespace corvane::protocols::http {
namespace {

using namespace std::chrono_literals;
using corvane::testing::LoopbackHttpServer;

// Every other field keeps its default, among them the method, which the error texts below show to
// be GET.
Request RequestTo(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = peer_.server();
    s.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_header("X-Answer", "42");
      res.set_content("hello " + req.get_header_value("X-Caller"), "text/plain");
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.get_header_value("Content-Type") + " " + req.body, "text/plain");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such page", "text/plain");
    });
    // The body is set whole, so the library announces its size in Content-Length. n must be in the
    // query: std::stoul throws on an empty string.
    s.Get("/bytes", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "application/octet-stream");
    });
    // Chunked, so no Content-Length warns the client in advance.
    s.Get("/stream", [](const httplib::Request& req, httplib::Response& res) {
      size_t total = std::stoul(req.get_param_value("n"));
      // The provider runs after this handler has returned, hence total is captured by value. It is
      // called with a growing offset: for n=100000 it writes six chunks of 16384 (98304 bytes),
      // then one of 1696, and at offset 100000 calls done() to end the body.
      res.set_chunked_content_provider("application/octet-stream", [total](size_t offset, httplib::DataSink& sink) {
        if (offset >= total) {
          sink.done();
          return true;
        }
        std::string chunk(std::min<size_t>(16384, total - offset), 'y');
        return sink.write(chunk.data(), chunk.size());
      });
    });
    s.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      peer_.Hold();
      res.set_content("late", "text/plain");
    });
    // No status is given here, so the library's default 302 applies; the redirect test below
    // relies on it.
    s.Get("/to-hello", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello"); });
    s.Post("/see-other", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hello", 303); });
    s.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    s.Get("/to-outside",
          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://example.com/"); });
    peer_.Start();
  }

  Request Get(const std::string& path) { return RequestTo(peer_.URL(path)); }

  LoopbackHttpServer peer_;
};

TEST_F(HttpClientTest, GetAndPostCarryHeadersAndBodies) {
  Request get = Get("/hello");
  get.headers = {{"X-Caller", "test"}};
  Result<Response> r = Do(Context(), get);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello test");
  // Set as X-Answer and looked up in lower case, because header names match without regard to
  // case.
  EXPECT_EQ(r->HeaderValue("x-answer"), "42");
  EXPECT_EQ(r->HeaderValue("X-Absent"), std::nullopt);
  EXPECT_EQ(r->url, peer_.URL("/hello"));

  Request post;
  post.method = "POST";
  post.url = peer_.URL("/echo");
  post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  post.body = std::string(5000, 'b');  // above curl's 100-continue threshold
  r = Do(Context(), post);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "POST application/x-www-form-urlencoded " + post.body);
}

// Do() succeeds here, so callers must look at status themselves; an Error is kept for requests
// that were refused or could not finish.
TEST_F(HttpClientTest, ErrorStatusIsAnAnswerNotAFailure) {
  Result<Response> r = Do(Context(), Get("/missing"));
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "no such page");
}

// The cap is inclusive: with max_response_bytes at 1000, 1000 bytes pass and 1001 fail, whether or
// not the length is known beforehand.
TEST_F(HttpClientTest, ResponseSizeCap) {
  struct Case {
    const char* path;
    size_t bytes;
    bool fits;
  } cases[] = {
      {"/bytes", 1000, true},         {"/bytes", 1000 + 1, false},   // announced by Content-Length
      {"/stream", 1000, true},        {"/stream", 1000 + 1, false},  // chunked: counted while reading
      {"/stream", 50'000'000, false},                                // stops long before the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.bytes));
    Request req = Get(std::string(c.path) + "?n=" + std::to_string(c.bytes));
    req.max_response_bytes = 1000;
    Result<Response> r = Do(Context(), req);
    if (c.fits) {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(r->body.size(), c.bytes);
    } else {
      ASSERT_FALSE(r);
      EXPECT_TRUE(r.error().Is(ErrResponseTooLarge())) << r.error().Text();
      EXPECT_NE(r.error().Text().find("larger than 1000 bytes"), std::string::npos) << r.error().Text();
    }
  }
  // The default cap is 1 MiB.
  Result<Response> big = Do(Context(), Get("/stream?n=" + std::to_string((1 << 20) + 1)));
  ASSERT_FALSE(big);
  EXPECT_TRUE(big.error().Is(ErrResponseTooLarge()));
}

TEST_F(HttpClientTest, BodySinkTakesTheBodyAndCanStopIt) {
  Request req = Get("/stream?n=100000");
  size_t got = 0;
  req.on_body = [&](std::string_view chunk) {
    got += chunk.size();
    return Ok();
  };
  Result<Response> r = Do(Context(), req);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(got, 100000u);
  EXPECT_TRUE(r->body.empty());

  req.on_body = [](std::string_view) -> Status { return Fail("disk full"); };
  r = Do(Context(), req);
  ASSERT_FALSE(r);
  // The sink's own message ends the text, after the method and the address without its ?n=100000.
  EXPECT_EQ(r.error().Text(), "GET " + peer_.URL("/stream") + ": disk full");
}

TEST_F(HttpClientTest, ResponseHookSeesTheFinalAnswerBeforeItsBody) {
  // The announced 12 is the length of "no such page". After /to-hello it is 6, for "hello " with
  // nothing after the space, since no X-Caller header is sent.
  struct Case {
    const char* path;
    long status;
    int64_t announced;
  } cases[] = {
      {"/bytes?n=300", 200, 300},    // Content-Length
      {"/stream?n=300", 200, -1},    // chunked: no length announced
      {"/missing", 404, 12},         // an error answer is seen too
      {"/to-hello", 200, 6},         // after a followed redirect, only the last answer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> order;
    Request req = Get(c.path);
    req.on_redirect = [](const std::string&, const std::string&, long) { return Ok(); };
    req.on_response = [&](long status, const std::vector<Header>& headers, int64_t announced) {
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(announced, c.announced);
      EXPECT_FALSE(headers.empty());
      order.push_back("answer");
      return Ok();
    };
    req.on_body = [&](std::string_view) {
      // A body may come in several chunks; runs of them are folded into one entry, while a second
      // answer would still add its own.
      if (order.empty() || order.back() != "body") order.push_back("body");
      return Ok();
    };
    Result<Response> r = Do(Context(), req);
    ASSERT_TRUE(r) << r.error().Text();
    // Exactly one answer, so the 302 in the /to-hello row must not reach on_response.
    EXPECT_EQ(order, (std::vector<std::string>{"answer", "body"}));
  }

  // The hook can refuse the answer before any body byte is taken.
  Request req = Get("/bytes?n=300");
  bool body_seen = false;
  req.on_response = [](long, const std::vector<Header>&, int64_t) -> Status { return Fail("not wanted"); };
  req.on_body = [&](std::string_view) {
    body_seen = true;
    return Ok();
  };
  Result<Response> r = Do(Context(), req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "GET " + peer_.URL("/bytes") + ": not wanted");
  EXPECT_FALSE(body_seen);
}

TEST_F(HttpClientTest, OwnTimeLimitEndsASlowAnswer) {
  Request req = Get("/slow");
  req.time_limit = 200ms;
  Result<Response> r = Do(Context(), req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrTimeLimit()));
  EXPECT_EQ(r.error().Text(), "GET " + peer_.URL("/slow") + ": request time limit exceeded");
}

TEST_F(HttpClientTest, ContextEndsARequestAtOnce) {
  // A cancel from another task wakes the wait without waiting for curl.
  auto [ctx, cancel] = Context::WithCancel(Context());
  // The init capture copies cancel into the thread. It fires only once WaitArrived() says yes, so
  // that the request is already under way when it is canceled.
  std::thread canceller([&, cancel = cancel] {
    if (peer_.WaitArrived()) cancel();
  });
  auto started = std::chrono::steady_clock::now();
  Result<Response> r = Do(ctx, Get("/slow"));
  // Joined before the assertions: a failing ASSERT returns at once, and destroying a joinable
  // std::thread terminates the program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrCanceled())) << r.error().Text();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

  // A context deadline before the request's own limit reports the deadline.
  auto timed = Context::WithTimeout(Context(), 150ms);
  r = Do(timed.ctx, Get("/slow"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrDeadlineExceeded())) << r.error().Text();
  EXPECT_FALSE(r.error().Is(ErrTimeLimit()));
}

// With no on_redirect set, a redirect becomes an Error; the 302 itself is not handed back as an
// answer.
TEST_F(HttpClientTest, RedirectsNeedTheHook) {
  Result<Response> r = Do(Context(), Get("/to-hello"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrRedirectRefused())) << r.error().Text();

  std::vector<std::string> seen;
  Request req = Get("/to-hello");
  // Location was only "/hello", yet the hook is given the absolute address, so it can judge the
  // target host.
  req.on_redirect = [&](const std::string& from, const std::string& to, long status) {
    seen.push_back(from + " -> " + to + " " + std::to_string(status));
    return Ok();
  };
  r = Do(Context(), req);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->body, "hello ");
  EXPECT_EQ(r->url, peer_.URL("/hello"));
  EXPECT_EQ(seen, std::vector<std::string>{peer_.URL("/to-hello") + " -> " + peer_.URL("/hello") + " 302"});

  req.on_redirect = [](const std::string&, const std::string&, long) -> Status { return Fail("not that host"); };
  r = Do(Context(), req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "GET " + peer_.URL("/to-hello") + ": not that host");
}

TEST_F(HttpClientTest, FollowedRedirectsKeepTheRules) {
  auto allow = [](const std::string&, const std::string&, long) { return Ok(); };

  // 303 after a POST continues as a GET (the GET-only page answers).
  Request post;
  post.method = "POST";
  post.url = peer_.URL("/see-other");
  post.body = "a=b";
  post.on_redirect = allow;
  Result<Response> r = Do(Context(), post);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "hello ");

  Request req = Get("/loop");
  req.on_redirect = allow;
  // /loop points at itself and the hook agrees each time, so this limit is the only thing that
  // ends the chain. The kind equals that of a missing hook, hence the extra check on the text.
  req.max_redirects = 3;
  r = Do(Context(), req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrRedirectRefused()));
  EXPECT_NE(r.error().Text().find("too many redirects"), std::string::npos);

  // Plain http away from loopback is refused before it is contacted.
  req = Get("/to-outside");
  // The hook's consent does not replace the address check, so the kind is ErrURLRefused and not
  // ErrRedirectRefused.
  req.on_redirect = allow;
  r = Do(Context(), req);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrURLRefused())) << r.error().Text();
}

TEST(HttpURL, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://oauth2.example.com/token", true},
      {"HTTPS://Example.COM/", true},
      {"http://127.0.0.1:8080/callback", true},
      {"http://127.9.9.9/", true},
      {"http://[::1]:8080/", true},
      {"http://localhost/", false},  // a name may resolve anywhere
      {"http://example.com/", false},
      {"http://10.0.0.1/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"gopher://127.0.0.1/", false},
      {"no scheme at all", false},
      {"https://example.com/\r\nX-Injected: 1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(CheckURL(c.url).has_value(), c.allowed);
  }
  Result<Response> r = Do(Context(), RequestTo("http://example.com/"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrURLRefused()));
}

TEST(HttpRequest, ErrorsNameTheAddressWithoutItsQueryAndBadHeadersAreRefused) {
  // Port 1 on loopback: nothing listens there.
  Result<Response> r = Do(Context(), RequestTo("http://127.0.0.1:1/token?secret=abc"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Text().starts_with("GET http://127.0.0.1:1/token: ")) << r.error().Text();
  // A query can carry tokens, so it must stay out of texts that may end up in a log.
  EXPECT_EQ(r.error().Text().find("secret"), std::string::npos);

  Request bad = RequestTo("http://127.0.0.1:1/");
  // Sent as it stands, this value would start a second header line. The error has no method and
  // address in front, unlike failures of the exchange itself.
  bad.headers = {{"X-A", "b\r\nX-Injected: 1"}};
  r = Do(Context(), bad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "invalid HTTP header");
  bad.headers.clear();
  bad.method = "GET /x HTTP/1.1\r\n";
  EXPECT_FALSE(Do(Context(), bad));
}

// Pairs are ordered by key alone: the two a entries keep their given order, though "second" sorts
// before "x&y=z". Escaping works on bytes, so é becomes %C3%A9, and a space turns into +.
TEST(HttpForm, EncodesSortedAndEscaped) {
  EXPECT_EQ(
      EncodeForm({{"scope", "openid email https://mail.example/"}, {"a", "x&y=z"}, {"code", "é~-_."}, {"a", "second"}}),
      "a=x%26y%3Dz&a=second&code=%C3%A9~-_.&scope=openid+email+https%3A%2F%2Fmail.example%2F");
  EXPECT_EQ(EncodeForm({}), "");
  // A literal + must become %2B, because a bare + is read back as a space.
  EXPECT_EQ(QueryEscape("a+b /"), "a%2Bb+%2F");
}

}  // namespace
}  // namespace corvane::protocols::http
