#include "protocols/oauth/browser_sign_in.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "common/base64.h"
#include "common/random.h"
#include "common/utf8.h"
#include "protocols/http/form.h"

namespace corvane::protocols::oauth {

namespace {

using namespace std::chrono_literals;

constexpr const char* kHTMLType = "text/html; charset=utf-8";
constexpr const char* kTextType = "text/plain; charset=utf-8";

std::string Base64URL(std::string_view data) { return base64::Encode(data, base64::Alphabet::kURL, /*pad=*/false); }

std::string SHA256(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(md), len);
}

std::string EscapeHTML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '"':
        out += "&#34;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// What the callback hands to the waiting sign-in.
struct cbResult {
  std::string code;
  std::optional<Error> err;
};

// A queue of one slot: only the first result is ever put in, and putting never
// blocks the server's task. The descriptor polls readable once it is filled.
class CallbackSlot {
 public:
  CallbackSlot() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~CallbackSlot() {
    if (fd_ >= 0) close(fd_);
  }
  CallbackSlot(const CallbackSlot&) = delete;
  CallbackSlot& operator=(const CallbackSlot&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  void Offer(cbResult r) {
    std::call_once(once_, [&] {
      {
        std::lock_guard lock(mu_);
        result_ = std::move(r);
      }
      uint64_t one = 1;
      ssize_t n = write(fd_, &one, sizeof one);
      (void)n;
    });
  }

  std::optional<cbResult> Take() {
    std::lock_guard lock(mu_);
    return std::move(result_);
  }

 private:
  int fd_;
  std::once_flag once_;
  std::mutex mu_;
  std::optional<cbResult> result_;
};

void HandleCallback(const std::string& want_state, CallbackSlot& slot, const httplib::Request& req,
                    httplib::Response& res) {
  std::string state = req.has_param("state") ? req.get_param_value("state") : std::string();
  if (state != want_state) {
    res.status = 400;
    res.set_content("Invalid OAuth state", kTextType);
    return;
  }
  std::string error = req.has_param("error") ? req.get_param_value("error") : std::string();
  if (!error.empty()) {
    res.status = 200;
    res.set_content(
        "<html><body style='font-family:sans-serif;text-align:center;padding:48px;'><h2>授权已取消或失败</h2><p>" +
            EscapeHTML(error) + "</p><p>您可以关闭此标签页并返回 Corvane。</p></body></html>",
        kHTMLType);
    slot.Offer({.code = {}, .err = Error("OAuth 授权失败: " + error)});
    return;
  }
  std::string code = req.has_param("code") ? req.get_param_value("code") : std::string();
  if (!code.empty()) {
    res.status = 200;
    res.set_content(
        "<html><body style='font-family:Segoe UI,Microsoft YaHei UI,sans-serif;text-align:center;padding:56px;'>"
        "<h2>Corvane 授权成功 ✓</h2><p>您现在可以关闭此浏览器标签页并返回 Corvane。</p></body></html>",
        kHTMLType);
    slot.Offer({.code = std::move(code), .err = std::nullopt});
    return;
  }
  res.status = 400;
  res.set_content("Missing OAuth authorization code", kTextType);
}

// Runs the loopback server on its own task and shuts it down on every way out.
// Shutting down waits at most kStopWait for open requests: a client that
// sends its request slowly must not hold the sign-in. Such a request is left
// to finish on the server's task, which owns everything the handler uses.
class LoopbackServer {
 public:
  static constexpr std::chrono::seconds kStopWait{2};

  LoopbackServer() : core_(std::make_shared<Core>()) {
    httplib::Server& s = core_->server;
    // One request per connection and short idle limits: a browser's idle
    // socket ends within a second of the shut-down.
    s.set_keep_alive_max_count(1);
    s.set_keep_alive_timeout(1);
    s.set_read_timeout(1, 0);
    s.set_write_timeout(1, 0);
    s.set_payload_max_length(64 * 1024);
  }
  ~LoopbackServer() { Stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Handlers must own what they use, as they may outlive this object.
  httplib::Server& server() { return core_->server; }

  // Binds 127.0.0.1 on a free port; the port, or the error.
  Result<int> Bind() {
    errno = 0;
    int port = core_->server.bind_to_any_port("127.0.0.1");
    if (port < 0) {
      int e = errno;
      return Fail(std::string("listen tcp 127.0.0.1:0: ") + (e != 0 ? std::strerror(e) : "cannot bind"));
    }
    return port;
  }

  // Starts serving; false when the server ended at once.
  bool Start() {
    thread_ = std::thread([core = core_] {
      core->server.listen_after_bind();
      std::lock_guard lock(core->mu);
      core->finished = true;
      core->ended.notify_all();
    });
    // stop() only acts on a running server, so wait until it runs.
    while (!core_->server.is_running() && !Finished()) std::this_thread::sleep_for(1ms);
    return !Finished();
  }

  void Stop() {
    if (!thread_.joinable()) return;
    core_->server.stop();
    std::unique_lock lock(core_->mu);
    const bool ended = core_->ended.wait_for(lock, kStopWait, [this] { return core_->finished; });
    lock.unlock();
    if (ended) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }

 private:
  struct Core {
    httplib::Server server;
    std::mutex mu;
    std::condition_variable ended;
    bool finished = false;
  };

  bool Finished() {
    std::lock_guard lock(core_->mu);
    return core_->finished;
  }

  std::shared_ptr<Core> core_;
  std::thread thread_;
};

// Waits for the slot or the end of ctx; the result, or nullopt when ctx ended.
std::optional<cbResult> WaitForCallback(const Context& ctx, CallbackSlot& slot) {
  pollfd fds[2] = {{slot.fd(), POLLIN, 0}, {ctx.Fd(), POLLIN, 0}};
  for (;;) {
    if (std::optional<cbResult> r = slot.Take()) return r;
    if (ctx.Done()) return std::nullopt;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return std::nullopt;
  }
}

}  // namespace

Result<models::OAuthTokenBundle> AuthorizeWithBrowser(const Context& ctx, std::string_view provider,
                                                      std::string_view client_id, std::string_view client_secret,
                                                      const OpenBrowserFn& open_browser) {
  return AuthorizeWithBrowser(ctx, OAuthSpecForProvider(provider), client_id, client_secret, open_browser);
}

Result<models::OAuthTokenBundle> AuthorizeWithBrowser(const Context& ctx, OAuthSpec spec, std::string_view client_id,
                                                      std::string_view client_secret, const OpenBrowserFn& open_browser,
                                                      const SignInOptions& opts) {
  if (std::string_view id = TrimSpace(client_id); !id.empty()) {
    spec.ClientID = std::string(id);
    spec.ClientSecret = std::string(TrimSpace(client_secret));
  }
  if (Status st = RequireClientID(spec); !st) return std::unexpected(st.error());
  if (!open_browser) {
    const Error cause("no browser opener given");
    return std::unexpected(Error::WithCause("无法打开系统浏览器: " + cause.Text(), cause));
  }
  // A caller that has already given up gets no browser window.
  if (auto err = ctx.Err()) return std::unexpected(Error::WithCause("OAuth 浏览器授权超时", *err));

  // PKCE verifier and challenge (S256) and the state, all Base64url without
  // padding.
  const std::string verifier = Base64URL(RandomBytes(32));
  const std::string challenge = Base64URL(SHA256(verifier));
  const std::string state = Base64URL(RandomBytes(16));

  auto slot = std::make_shared<CallbackSlot>();
  if (!slot->ok()) {
    const Error cause(std::string("eventfd: ") + std::strerror(errno));
    return std::unexpected(Error::WithCause("无法启动本地 OAuth 回调监听端口: " + cause.Text(), cause));
  }
  LoopbackServer loopback;
  Result<int> port = loopback.Bind();
  if (!port) {
    return std::unexpected(Error::WithCause("无法启动本地 OAuth 回调监听端口: " + port.error().Text(), port.error()));
  }
  // The listener is on 127.0.0.1 even when the URI names localhost.
  const std::string redirect_uri = "http://" + spec.RedirectHost + ":" + std::to_string(*port) + "/callback";

  loopback.server().Get("/callback", [state, slot](const httplib::Request& req, httplib::Response& res) {
    HandleCallback(state, *slot, req, res);
  });
  if (!loopback.Start()) {
    const Error cause("the callback server ended at start");
    return std::unexpected(Error::WithCause("无法启动本地 OAuth 回调监听端口: " + cause.Text(), cause));
  }

  http::FormValues params = {
      {"client_id", spec.ClientID},      {"response_type", "code"}, {"redirect_uri", redirect_uri},
      {"scope", spec.JoinedScopes()},    {"state", state},          {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
  };
  params.insert(params.end(), spec.ExtraAuthParams.begin(), spec.ExtraAuthParams.end());
  const std::string auth_url = spec.AuthURL + "?" + http::EncodeForm(params);

  if (Status st = open_browser(auth_url); !st) {
    return std::unexpected(Error::WithCause("无法打开系统浏览器: " + st.error().Text(), st.error()));
  }

  auto wait = Context::WithTimeout(ctx, opts.callback_wait);
  std::optional<cbResult> got = WaitForCallback(wait.ctx, *slot);
  std::optional<Error> why = wait.ctx.Err();
  wait.cancel();
  loopback.Stop();
  if (!got) {
    return std::unexpected(Error::WithCause("OAuth 浏览器授权超时", why ? *why : ErrDeadlineExceeded()));
  }
  if (got->err) return std::unexpected(*got->err);

  http::FormValues form = {
      {"client_id", spec.ClientID},   {"grant_type", "authorization_code"}, {"code", got->code},
      {"redirect_uri", redirect_uri}, {"code_verifier", verifier},
  };
  if (!spec.ClientSecret.empty()) form.emplace_back("client_secret", spec.ClientSecret);
  return detail::exchangeOAuthToken(ctx, form, spec, opts.token);
}

}  // namespace corvane::protocols::oauth
