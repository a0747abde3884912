// The check every update download address passes: the address the feed names,
// and each redirect on the way to the package.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace corvane::services {

// In order: the trimmed URL must not be empty ("更新下载地址不能为空"), must
// parse ("无效的更新下载地址: %w"), must use https in any letter case
// ("更新下载地址必须使用 HTTPS 协议"), must carry no user information
// ("更新下载地址不允许包含用户信息"), and its host without port or IPv6
// brackets, lower-cased, must be one of the allowed hosts
// ("拒绝从不受信任的域名下载更新: %s" with that host). The URL is parsed by
// the same parser the HTTP client uses, so the host checked is the host
// contacted.
Status ValidateUpdateURL(std::string_view url, const std::vector<std::string>& allowed_hosts);

// The same against the allowed hosts of CurrentUpdateEndpoints().
Status ValidateUpdateURL(std::string_view url);

}  // namespace corvane::services
