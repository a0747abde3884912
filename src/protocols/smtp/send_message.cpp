/*
 * Builds a message and its envelope, opens one connection and drives a Client through the
 * conversation up to the server's final answer. Building comes first, so a request that fails
 * there is never dialled for. Converse runs the steps in order and returns at the first one that
 * fails; Quit then runs whatever the outcome. Authentication has a fallback of its own, where a
 * failed PLAIN does not yet end the attempt.
 */
#include "protocols/smtp/send_message.h"

#include "common/utf8.h"
#include "protocols/net/host_port.h"
#include "protocols/outgoing/envelope.h"
#include "protocols/outgoing/outgoing_mime.h"
#include "protocols/smtp/login_auth.h"
#include "protocols/smtp/plain_auth.h"
#include "protocols/smtp/xoauth2_auth.h"

namespace corvane::protocols::smtp {

namespace {

constexpr std::string_view kLocalName = "localhost";

Status Wrapped(const Status& s, std::string_view prefix) {
  if (s) return s;
  return Fail(s.error(), prefix);
}

Status Authenticate(const Context& ctx, Client& client, const models::MailAccount& account,
                    const std::string& user, const std::string& password, const std::string& access_token) {
  const bool allow_insecure = account.SMTPSecurity == models::security_mode::kPlain;
  // An OAuth account with an empty token falls through to the password mechanisms below.
  if (account.AuthMethod == models::auth_method::kOAuth2 && !access_token.empty()) {
    detail::xoauth2Auth mech(user, access_token, allow_insecure);
    return Wrapped(client.Auth(ctx, mech), "SMTP XOAUTH2 认证失败");
  }
  // plainAuth takes no allow_insecure: on an unencrypted connection to a remote host it refuses
  // before sending anything, and LOGIN, which does honour the flag, gets its turn.
  detail::plainAuth plain("", user, password);
  auto plain_status = client.Auth(ctx, plain);
  if (plain_status) return Ok();
  // A refused PLAIN exchange leaves the conversation open; LOGIN goes next
  // on the same connection. The PLAIN failure is the one reported: it is
  // the server's answer to the standard mechanism.
  detail::loginAuth login(user, password, allow_insecure);
  if (client.Auth(ctx, login)) return Ok();
  return Fail(plain_status.error(), "SMTP 登录认证失败");
}

Status Converse(const Context& ctx, Client& client, const models::MailAccount& account,
                const outgoing::OutgoingEnvelope& env, const std::string& message, const std::string& password,
                const std::string& access_token) {
  if (auto s = client.Greet(ctx, kLocalName); !s) return Wrapped(s, "初始化 SMTP 失败");
  if (account.SMTPSecurity == models::security_mode::kStartTLS) {
    // Returning here keeps Authenticate from running over the still unencrypted connection.
    if (!client.HasExtension("STARTTLS")) return Fail("SMTP 服务器不支持 STARTTLS 加密，已中止发送以保护凭据");
    if (auto s = client.StartTLS(ctx); !s) return Wrapped(s, "SMTP STARTTLS 失败");
  }
  // env.from serves as both login name and MAIL FROM address. This must follow StartTLS, so that
  // the credentials travel encrypted.
  if (auto s = Authenticate(ctx, client, account, env.from, password, access_token); !s) return s;
  if (auto s = client.Mail(ctx, env.from); !s) return Wrapped(s, "SMTP MAIL FROM 失败");
  for (const auto& r : env.recipients) {
    // One refused recipient ends the delivery: with three recipients and the second refused, the
    // third is not offered and DATA is not sent, so the accepted first gets nothing either.
    if (auto s = client.Rcpt(ctx, r.address); !s) {
      return Fail(s.error(), "收件人 " + utf8::Sanitize(r.as_given) + " 被拒收");
    }
  }
  if (auto s = client.Data(ctx); !s) return Wrapped(s, "SMTP DATA 失败");
  if (auto s = client.WriteMessage(ctx, message); !s) return s;
  return Wrapped(client.EndData(ctx), "SMTP 提交邮件失败");
}

}  // namespace

SendResult SendSMTPMessage(const Context& ctx, const models::MailAccount& account, const std::string& password,
                           const std::string& access_token, const models::SendEmailRequest& request) {
  return SendSMTPMessage(ctx, account, password, access_token, request, Timeouts{});
}

SendResult SendSMTPMessage(const Context& ctx, const models::MailAccount& account, const std::string& password,
                           const std::string& access_token, const models::SendEmailRequest& request,
                           const Timeouts& timeouts) {
  SendResult result;
  auto built = outgoing::BuildOutgoingMIME(account, request);
  if (!built) {
    result.status = Fail(built.error());
    return result;
  }
  // Stored before the envelope is made, so a failure there or later still returns the message.
  result.message = std::move(*built);
  auto env = outgoing::MakeEnvelope(account, request);
  if (!env) {
    result.status = Fail(env.error());
    return result;
  }

  const std::string& host = account.SMTPHost;
  const std::string address = net::JoinHostPort(host, account.SMTPPort);
  auto conn = account.SMTPSecurity == models::security_mode::kImplicitTLS
                  ? net::Conn::DialTLS(ctx, host, account.SMTPPort, timeouts.connect)
                  : net::Conn::Dial(ctx, host, account.SMTPPort, timeouts.connect);
  if (!conn) {
    result.status = Fail(conn.error(), "连接 SMTP 服务器 " + address + " 失败");
    return result;
  }
  Client client(std::move(*conn), host, timeouts);
  result.status = Converse(ctx, client, account, *env, result.message, password, access_token);
  // Runs after success and failure alike; result.status is already set, so the outcome of QUIT
  // cannot change it.
  client.Quit(ctx);
  return result;
}

}  // namespace corvane::protocols::smtp
