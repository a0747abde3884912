// A small HTTPS client on libcurl for the program's own web requests (OAuth
// token endpoints, the release feed and update downloads).
//
// Every request is bounded three ways: by the caller's context, by a time
// limit of its own that covers the whole exchange (connecting, TLS, redirects,
// the body), and by a cap on the bytes it accepts. Only https is spoken, except
// plain http to a loopback address (test peers and local services). Redirects
// are refused unless the caller's hook admits each one; every hop is checked
// against the same scheme rule before anything is sent to it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/context.h"
#include "common/error.h"

namespace corvane::protocols::http {

struct Header {
  std::string name;
  std::string value;
};

// Decides on one redirect: Ok follows it, an error stops the request with it.
// from and to are absolute URLs; status is the 3xx code.
using RedirectHook = std::function<Status(const std::string& from, const std::string& to, long status)>;

// Receives the final answer's body in chunks instead of keeping it in memory.
using BodySink = std::function<Status(std::string_view chunk)>;

// Sees the final answer's status and headers once they have arrived, before
// any of its body reaches on_body; an error stops the request with it.
// content_length is the announced Content-Length, or -1 when none was sent.
using ResponseHook =
    std::function<Status(long status, const std::vector<Header>& headers, int64_t content_length)>;

inline constexpr std::chrono::milliseconds kDefaultTimeLimit{30'000};
inline constexpr size_t kDefaultMaxResponseBytes = size_t{1} << 20;  // 1 MiB

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // The whole request, redirects included; zero leaves only the context.
  std::chrono::milliseconds time_limit = kDefaultTimeLimit;
  // Body bytes accepted (kept or handed to on_body), per answer.
  size_t max_response_bytes = kDefaultMaxResponseBytes;
  // Empty: every redirect is refused.
  RedirectHook on_redirect;
  int max_redirects = 10;
  ResponseHook on_response;
  BodySink on_body;
  std::string user_agent = "Corvane";
  // A PEM file of the certificate authorities to trust instead of the
  // system's store; empty: the system's store.
  std::string ca_file;
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final answer, in arrival order
  std::string body;             // empty when on_body took it
  std::string url;              // the address that gave the final answer

  // The first header of that name (case-insensitive), if any.
  std::optional<std::string> HeaderValue(std::string_view name) const;
};

// Sentinels, reachable through Error::Is in the errors that Do returns.
const Error& ErrTimeLimit();         // "request time limit exceeded"
const Error& ErrResponseTooLarge();  // "response too large"
const Error& ErrRedirectRefused();   // "redirect refused"
const Error& ErrURLRefused();        // "only https, or plain http to a loopback address, is allowed"

// Whether url may be requested: https anywhere, http only to 127.0.0.0/8 or
// [::1] given as an address (a name could resolve anywhere).
Status CheckURL(std::string_view url);

// Sends the request and reads the final answer whatever its status; only
// transport failures, the limits and refused redirects are errors. Each error
// starts with the method and the address without its query, e.g.
// "POST https://host/token: request time limit exceeded"; a context that ended
// gives its own error (Is(ErrCanceled()) / Is(ErrDeadlineExceeded())).
Result<Response> Do(const Context& ctx, const Request& req);

}  // namespace corvane::protocols::http
