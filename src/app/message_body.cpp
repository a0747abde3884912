#include "app/message_body.h"

#include <utility>

#include "common/context.h"

namespace corvane::app {

const Error& ErrMessageNotFound() {
  static const Error err("未找到原始邮件");
  return err;
}

models::MailMessage ensureBodyLoaded(services::SyncEngine* engine, models::MailMessage message,
                                     std::chrono::milliseconds limit) {
  if (message.IsBodyLoaded || message.UID == 0 || engine == nullptr) return message;
  // The engine leaves demo accounts, unknown folders and local copies alone
  // and answers the copy for them.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), limit);
  services::BodyResult got = engine->FetchFullMessageBody(ctx, message);
  cancel();
  // Offline, a time-out or a server error: the reader shows what is stored.
  if (!got.status) return message;
  return std::move(got.message);
}

Result<models::MailMessage> FetchWithBody(store::MailStore& store, services::SyncEngine* engine,
                                          const std::string& message_id, std::chrono::milliseconds limit) {
  auto found = store.FetchMessageDetail(message_id);
  if (!found) return Fail(found.error());
  if (!*found) return Fail(ErrMessageNotFound());
  return ensureBodyLoaded(engine, std::move(**found), limit);
}

}  // namespace corvane::app
