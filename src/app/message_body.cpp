#include "app/message_body.h"

namespace corvane::app {

const Error& ErrMessageNotFound() {
  static const Error err("未找到原始邮件");
  return err;
}

models::MailMessage ensureBodyLoaded(store::MailStore&, services::SyncEngine* engine, models::MailMessage message,
                                     std::chrono::milliseconds) {
  if (message.IsBodyLoaded || message.UID == 0 || engine == nullptr) return message;
  // The engine cannot download a single body yet: the stored message stands.
  return message;
}

}  // namespace corvane::app
