// The sign-in refusals that a fresh OAuth token may cure, told apart by the
// error's text: the protocol clients keep the server's status line inside
// their errors ("IMAP 错误: NO ...", "SMTP 登录认证失败: 535 ..."), and the
// servers that refuse a stale token say so only in words.
#pragma once

#include "common/error.h"

namespace corvane::services {

// True when the lower-cased text holds "user is authenticated but not
// connected", "xoauth2", "authenticate", "not connected" or "535".
bool IsRetryableXOAuth2Error(const Error& err);
// The same for a result: false when there is no error.
bool IsRetryableXOAuth2Error(const Status& st);

namespace detail {

// Outlook's passing refusal right after a token was accepted: "user is
// authenticated but not connected". Retrying the sign-in soon often works.
bool isOutlookNotConnectedError(const Error& err);

}  // namespace detail

}  // namespace corvane::services
