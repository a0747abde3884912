/*
 * Carries out a request as a chain of single exchanges on libcurl, following redirects itself so
 * that every new address passes the scheme check before it is contacted. Do loops over the hops:
 * InspectURL judges the address, then RunHop drives a fresh curl handle with a fresh Transfer.
 * Inside RunHop, curl calls OnHeader and OnBody, which fill the Transfer, apply the size caps and
 * call the caller's hooks. A callback stops the exchange by leaving its error in Transfer::abort
 * and returning 0. The deadline is set once in Do and shared by all hops.
 */
#include "protocols/http/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::protocols::http {

// This and the three sentinels below are function-local statics: built on first use, once even
// when threads race, and reachable during static initialisation elsewhere.
const Error& ErrTimeLimit() {
  static const Error e("request time limit exceeded");
  return e;
}
const Error& ErrResponseTooLarge() {
  static const Error e("response too large");
  return e;
}
const Error& ErrRedirectRefused() {
  static const Error e("redirect refused");
  return e;
}
const Error& ErrURLRefused() {
  static const Error e("only https, or plain http to a loopback address, is allowed");
  return e;
}

// A header sent with an empty value gives an empty string, not nullopt.
std::optional<std::string> Response::HeaderValue(std::string_view name) const {
  for (const auto& h : headers) {
    if (EqualFoldASCII(h.name, name)) return h.value;
  }
  return std::nullopt;
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Header bytes accepted per answer; real answers carry a few hundred.
constexpr size_t kMaxHeaderBytes = 64 * 1024;

// InspectURL calls this, and Do inspects the address before RunHop makes its handles, so libcurl
// is set up before any transfer.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

struct UrlInfo {
  bool https = false;
  bool loopback = false;
  std::string display;  // scheme://host[:port]/path, without user, query or fragment
};

// Copies the part so that curl's allocation can be freed here. An absent part and a failure both
// read as empty text; InspectURL uses that to leave out the port's colon.
std::string GetPart(CURLU* u, CURLUPart part) {
  char* p = nullptr;
  if (curl_url_get(u, part, &p, 0) != CURLUE_OK || p == nullptr) return {};
  std::string s(p);
  curl_free(p);
  return s;
}

// Parses the host as a literal and never resolves it, so "localhost" is not loopback here. IPv6
// hosts arrive in brackets, which inet_pton does not take: "[::1]" is parsed as "::1".
bool IsLoopbackAddress(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    in6_addr a6{};
    return inet_pton(AF_INET6, host.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
  }
  in_addr a4{};
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 && (ntohl(a4.s_addr) >> 24) == 127;
}

Result<UrlInfo> InspectURL(std::string_view url) {
  // Must come before the parse: c_str() below would end at a NUL, and curl would judge only the
  // text before it.
  if (HasLineBreakOrNul(url)) return Fail("invalid URL: contains a line break or NUL");
  GlobalInit();
  UrlPtr u(curl_url());
  if (!u) return Fail("invalid URL: out of memory");
  std::string text(url);
  // The flag lets curl parse schemes it does not support, so that such an address reaches the
  // scheme test below and fails with ErrURLRefused instead of a parse error.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    return Fail(std::string("invalid URL: ") + curl_url_strerror(rc));
  }
  UrlInfo info;
  std::string scheme = ToLowerASCII(GetPart(u.get(), CURLUPART_SCHEME));
  std::string host = GetPart(u.get(), CURLUPART_HOST);
  std::string port = GetPart(u.get(), CURLUPART_PORT);
  std::string path = GetPart(u.get(), CURLUPART_PATH);
  info.display = scheme + "://" + host + (port.empty() ? "" : ":" + port) + path;
  info.https = scheme == "https";
  info.loopback = IsLoopbackAddress(host);
  if (!info.https && !(scheme == "http" && info.loopback)) {
    return std::unexpected(Error::Wrap(ErrURLRefused(), info.display));
  }
  return info;
}

// Other 3xx codes, such as 304, are treated as final answers even when they carry a Location.
bool IsRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request/answer exchange on one URL.
struct Transfer {
  // Both pointers are borrowed; RunHop sets them before curl can call back.
  CURL* easy = nullptr;
  const Request* req = nullptr;
  std::vector<Header> headers;
  size_t header_bytes = 0;
  bool has_location = false;
  std::string body;
  // Counted apart from body, because chunks given to on_body and the bodies of redirects never
  // enter it.
  size_t body_bytes = 0;
  bool answer_seen = false;    // on_response was called
  std::optional<Error> abort;  // why a callback stopped the transfer
};

// The announced body length: Content-Length when it is a plain decimal number
// and no Transfer-Encoding overrides it (RFC 9112 section 6.3), else -1.
int64_t AnnouncedLength(const std::vector<Header>& headers) {
  // -1 also means "none found yet", so the first valid Content-Length wins; a Transfer-Encoding
  // anywhere in the list still overrides it.
  int64_t length = -1;
  for (const auto& h : headers) {
    if (EqualFoldASCII(h.name, "Transfer-Encoding")) return -1;
    if (!EqualFoldASCII(h.name, "Content-Length") || length >= 0) continue;
    std::string_view v = h.value;
    // Eighteen digits stay below 10^18, which fits int64_t, so stoll cannot throw. Forms such as
    // "+5" or "5, 5" are skipped.
    if (v.empty() || v.size() > 18 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    length = std::stoll(std::string(v));
  }
  return length;
}

// At the blank line that ends the final answer's headers, hands status and
// headers to the caller's hook (interim 1xx answers and redirects that are
// followed do not count).
size_t EndOfHeaders(Transfer* t, size_t len) {
  // answer_seen limits the hook to one call per exchange.
  if (t->answer_seen || !t->req->on_response) return len;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || (IsRedirectStatus(status) && t->has_location)) return len;
  t->answer_seen = true;
  if (Status st = t->req->on_response(status, t->headers, AnnouncedLength(t->headers)); !st) {
    t->abort = st.error();
    // Any count other than len makes curl fail the transfer; RunHop then reports t->abort.
    return 0;
  }
  return len;
}

// Curl passes one whole header line per call, line end included and without a terminating NUL,
// hence the explicit length.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  if (line.starts_with("HTTP/")) {
    // A new answer (after 100 Continue, or the next hop): start over.
    t->headers.clear();
    t->header_bytes = 0;
    t->has_location = false;
    t->body.clear();
    t->body_bytes = 0;
  }
  // Added after the reset above, so the cap applies to each answer's header block and includes its
  // status line.
  t->header_bytes += len;
  if (t->header_bytes > kMaxHeaderBytes) {
    t->abort = Error::WithCause("response headers larger than " + std::to_string(kMaxHeaderBytes) + " bytes",
                                ErrResponseTooLarge());
    return 0;
  }
  if (line.starts_with("HTTP/")) return len;
  std::string_view trimmed = TrimASCII(line);
  if (trimmed.empty()) return EndOfHeaders(t, len);
  // A folded line continues the previous value: "X: a" followed by " b" is kept as "a b".
  if ((line[0] == ' ' || line[0] == '\t') && !t->headers.empty()) {
    t->headers.back().value += " ";
    t->headers.back().value += trimmed;
    return len;
  }
  size_t colon = trimmed.find(':');
  if (colon == std::string_view::npos) return len;
  Header h{std::string(TrimASCII(trimmed.substr(0, colon))), std::string(TrimASCII(trimmed.substr(colon + 1)))};
  // Noted while the headers arrive, because EndOfHeaders and OnBody must tell a redirect from a
  // final answer before the exchange is over.
  if (EqualFoldASCII(h.name, "Location")) t->has_location = true;
  t->headers.push_back(std::move(h));
  return len;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  t->body_bytes += len;
  // Tested before the chunk is passed on: with a cap of 100 and 90 bytes received, a chunk of 20
  // stops the transfer and the sink has seen only 90. Exactly 100 is accepted.
  if (t->body_bytes > t->req->max_response_bytes) {
    t->abort = Error::WithCause("response larger than " + std::to_string(t->req->max_response_bytes) + " bytes",
                                ErrResponseTooLarge());
    return 0;
  }
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (IsRedirectStatus(status) && t->has_location) return len;  // a redirect's body is never used
  if (t->req->on_body) {
    if (Status st = t->req->on_body(std::string_view(data, len)); !st) {
      t->abort = st.error();
      return 0;
    }
    return len;
  }
  t->body.append(data, len);
  return len;
}

Status CheckRequest(const Request& req) {
  // Upper case only, since RunHop and Do compare the method exactly: "get" is refused here.
  if (req.method.empty() ||
      !std::all_of(req.method.begin(), req.method.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return Fail("invalid HTTP method");
  }
  for (const auto& h : req.headers) {
    // Name and value are later joined as "name: value" on one line; a colon in the name would move
    // the split, and a line break would start another header.
    if (h.name.empty() || HasLineBreakOrNul(h.name) || HasLineBreakOrNul(h.value) ||
        h.name.find(':') != std::string::npos) {
      return Fail("invalid HTTP header");
    }
  }
  return Ok();
}

struct HopResult {
  long status = 0;
  std::string redirect_to;  // absolute, when the answer is a redirect with Location
};

// Runs one exchange on the multi interface so that the context's descriptor
// wakes the wait at once instead of at curl's next progress tick.
Result<HopResult> RunHop(const Context& ctx, std::optional<Clock::time_point> deadline, const Request& req,
                         const std::string& method, const std::string& url, const std::string& body,
                         const std::vector<Header>& request_headers, const UrlInfo& info, Transfer& t) {
  EasyPtr easy(curl_easy_init());
  MultiPtr multi(curl_multi_init());
  if (!easy || !multi) return Fail("out of memory");
  CURL* e = easy.get();
  t.easy = e;
  t.req = &req;
  char errbuf[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Do follows redirects itself, so that the hook and the scheme check see each one.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  // Stops early when the announced length is over the cap; OnBody catches answers that announce no
  // length.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(req.max_response_bytes));
  curl_easy_setopt(e, CURLOPT_USERAGENT, req.user_agent.c_str());
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!req.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, req.ca_file.c_str());
  // A loopback peer is reached directly, never through a configured proxy.
  if (info.loopback) curl_easy_setopt(e, CURLOPT_PROXY, "");

  // GET and HEAD send no body, even when the request holds one.
  if (method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    // Replaces only the method word. A PUT with a body runs as a curl POST named PUT; a DELETE
    // without one runs as a bodiless transfer named DELETE.
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST" || !body.empty()) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      // The explicit size allows NUL bytes in the body. Curl keeps the pointer without copying, so
      // body must outlive the transfer; it belongs to Do, which waits for this call.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    }
  }

  SlistPtr headers;
  auto add_header = [&](const std::string& line) -> bool {
    // Append returns the list's head, or null with the old list intact. After the first call the
    // head is the same pointer, so it is released before the reset, which would otherwise free the
    // list just extended.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  // No "Expect: 100-continue" round trip before larger bodies.
  if (!add_header("Expect:")) return Fail("out of memory");
  for (const auto& h : request_headers) {
    if (!add_header(h.name + ": " + h.value)) return Fail("out of memory");
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) return Fail("out of memory");
  // Declared last so that it is destroyed first: the easy handle leaves the multi handle before
  // the header list, the multi handle and the easy handle are freed, on every return path.
  struct Detach {
    CURLM* m;
    CURL* e;
    ~Detach() { curl_multi_remove_handle(m, e); }
  } detach{multi.get(), e};

  int ctx_fd = ctx.Fd();
  for (;;) {
    int running = 0;
    // Runs OnHeader and OnBody, and through them the caller's hooks, on this thread; a slow hook
    // delays the context and deadline checks below.
    if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
      return Fail(curl_multi_strerror(mc));
    }
    // Comes before the context check, so an exchange that has finished is still delivered when the
    // context ends at the same moment.
    if (running == 0) break;
    if (auto err = ctx.Err()) return std::unexpected(*err);
    // The longest single wait. When the context has no descriptor, this is what bounds how late
    // its end is noticed.
    auto wait = std::chrono::milliseconds(1000);
    if (deadline) {
      // Rounded up so that 0.4 ms left waits 1 ms; rounding down would give 0 and report the time
      // limit too early.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      if (left <= 0ms) return std::unexpected(ErrTimeLimit());
      wait = std::min(wait, left);
    }
    curl_waitfd extra{};
    extra.fd = ctx_fd;
    extra.events = CURL_WAIT_POLLIN;
    if (CURLMcode mc = curl_multi_poll(multi.get(), ctx_fd >= 0 ? &extra : nullptr, ctx_fd >= 0 ? 1 : 0,
                                       static_cast<int>(wait.count()), nullptr);
        mc != CURLM_OK) {
      return Fail(curl_multi_strerror(mc));
    }
  }

  CURLcode rc = CURLE_OK;
  int left_msgs = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left_msgs)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) rc = msg->data.result;
  }
  // Looked at before rc, because curl reports a callback's stop only as a general write failure.
  if (t.abort) return std::unexpected(*t.abort);
  if (rc == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(Error::WithCause("response larger than " + std::to_string(req.max_response_bytes) + " bytes",
                                            ErrResponseTooLarge()));
  }
  if (rc != CURLE_OK) {
    std::string text = curl_easy_strerror(rc);
    if (errbuf[0] != '\0') text += std::string(": ") + errbuf;
    return Fail(text);
  }

  HopResult hop;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &hop.status);
  if (IsRedirectStatus(hop.status) && t.has_location) {
    char* to = nullptr;
    if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &to) == CURLE_OK && to != nullptr) hop.redirect_to = to;
  }
  return hop;
}

}  // namespace

Status CheckURL(std::string_view url) {
  Result<UrlInfo> info = InspectURL(url);
  if (!info) return std::unexpected(info.error());
  return Ok();
}

Result<Response> Do(const Context& ctx, const Request& req) {
  // Working copies, since a redirect may change all four; limits and hooks are still read from
  // req.
  std::string method = req.method;
  std::string url = req.url;
  std::string body = req.body;
  std::vector<Header> request_headers = req.headers;
  if (Status st = CheckRequest(req); !st) return std::unexpected(st.error());

  std::optional<Clock::time_point> deadline;
  // Fixed before the loop, so redirects use up the same allowance instead of starting a new one.
  if (req.time_limit > std::chrono::milliseconds::zero()) deadline = Clock::now() + req.time_limit;

  for (int hop = 0;; ++hop) {
    Result<UrlInfo> info = InspectURL(url);
    // No display address exists when inspection fails, so only the method is put in front.
    if (!info) return std::unexpected(Error::Wrap(info.error(), method));
    const std::string where = method + " " + info->display;
    if (auto err = ctx.Err()) return std::unexpected(Error::Wrap(*err, where));

    Transfer t;
    Result<HopResult> r = RunHop(ctx, deadline, req, method, url, body, request_headers, *info, t);
    if (!r) return std::unexpected(Error::Wrap(r.error(), where));

    if (!r->redirect_to.empty()) {
      if (!req.on_redirect) {
        return std::unexpected(Error::Wrap(ErrRedirectRefused(), where + ": HTTP " + std::to_string(r->status)));
      }
      // With max_redirects at 10, hops 0 to 9 may each redirect and the eleventh redirect fails,
      // before the hook is asked.
      if (hop >= req.max_redirects) {
        return std::unexpected(Error::WithCause(where + ": too many redirects", ErrRedirectRefused()));
      }
      if (Status st = req.on_redirect(url, r->redirect_to, r->status); !st) {
        return std::unexpected(Error::Wrap(st.error(), where));
      }
      // As browsers do: 303, and 301/302 after a POST, continue as a GET
      // without the body.
      if ((r->status == 303 && method != "HEAD") || ((r->status == 301 || r->status == 302) && method == "POST")) {
        // A 307 or 308 skips this and repeats method and body. The two headers dropped below
        // describe the body that is gone; the others are sent again.
        method = "GET";
        body.clear();
        std::erase_if(request_headers, [](const Header& h) {
          return EqualFoldASCII(h.name, "Content-Type") || EqualFoldASCII(h.name, "Content-Length");
        });
      }
      url = r->redirect_to;
      continue;
    }

    // Reached for any status that is not a followed redirect, 404 and 500 included.
    Response resp;
    resp.status = r->status;
    resp.headers = std::move(t.headers);
    resp.body = std::move(t.body);
    resp.url = url;
    return resp;
  }
}

}  // namespace corvane::protocols::http
