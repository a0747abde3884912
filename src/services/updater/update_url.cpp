/*
 * Decides whether an address may be used to fetch an update package. Cheap text tests run first,
 * then libcurl parses the address, and the scheme, user information and host are judged from the
 * parsed parts; the first failed test ends the check with its own message.
 */
#include "services/updater/update_url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "common/utf8.h"
#include "services/updater/update_endpoints.h"

namespace corvane::services {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Whether the text starts with "scheme:" (RFC 3986 section 3.1). Without one
// it is a relative reference, which is no https address rather than a parse
// failure.
bool HasScheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s.substr(1)) {
    if (c == ':') return true;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
              c == '.';
    if (!ok) return false;
  }
  return false;
}

// False when the part is absent. libcurl allocates the string for its caller, so it is copied out
// before being freed.
bool HasPart(CURLU* u, CURLUPart part, std::string* out = nullptr) {
  char* p = nullptr;
  if (curl_url_get(u, part, &p, 0) != CURLUE_OK || p == nullptr) return false;
  if (out != nullptr) *out = p;
  curl_free(p);
  return true;
}

}  // namespace

Status ValidateUpdateURL(std::string_view url, const std::vector<std::string>& allowed_hosts) {
  std::string text(TrimSpace(url));
  if (text.empty()) return Fail("更新下载地址不能为空");
  if (!HasScheme(text)) return Fail("更新下载地址必须使用 HTTPS 协议");

  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return Fail("无效的更新下载地址: out of memory");
  // c_str() would end at the NUL, and the parser would judge only the text before it.
  if (text.find('\0') != std::string::npos) return Fail("无效的更新下载地址: contains NUL");
  // The flag lets schemes libcurl does not support parse as well, so they fail below with the
  // https message.
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK) {
    return Fail(std::string("无效的更新下载地址: ") + curl_url_strerror(rc));
  }

  std::string scheme;
  HasPart(u.get(), CURLUPART_SCHEME, &scheme);
  if (!EqualFoldASCII(scheme, "https")) return Fail("更新下载地址必须使用 HTTPS 协议");
  if (HasPart(u.get(), CURLUPART_USER) || HasPart(u.get(), CURLUPART_PASSWORD) ||
      HasPart(u.get(), CURLUPART_OPTIONS)) {
    return Fail("更新下载地址不允许包含用户信息");
  }

  std::string host;
  HasPart(u.get(), CURLUPART_HOST, &host);
  std::string_view h = host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  std::string name = ToLowerASCII(TrimSpace(h));
  // Only whole names match: allowing "example.com" does not admit "cdn.example.com". The list has
  // to be lower-case already.
  if (std::find(allowed_hosts.begin(), allowed_hosts.end(), name) == allowed_hosts.end()) {
    return Fail("拒绝从不受信任的域名下载更新: " + name);
  }
  return Ok();
}

Status ValidateUpdateURL(std::string_view url) { return ValidateUpdateURL(url, CurrentUpdateEndpoints().allowed_hosts); }

}  // namespace corvane::services
