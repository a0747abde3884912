// Steps that the reader, compose and attachment operations share.
#pragma once

#include <chrono>
#include <memory>

#include "common/error.h"
#include "models/records.h"
#include "services/sync/engine.h"
#include "store/mail_store.h"

namespace corvane::app {

// "未找到原始邮件": the message an operation names is not stored (a quoted
// reply, saving all attachments, the export).
const Error& ErrMessageNotFound();

// The message with its body: when it was never loaded, has a server UID and
// an engine is at hand, the engine downloads it (without marking it read on
// the server) under limit and the message as now stored is the answer. In
// every other case, a failed or timed-out download included, the message
// comes back unchanged; nothing is reported.
models::MailMessage ensureBodyLoaded(services::SyncEngine* engine, models::MailMessage message,
                                     std::chrono::milliseconds limit);

// The stored message message_id through ensureBodyLoaded: the store's error
// unchanged, ErrMessageNotFound() when no such message is stored.
Result<models::MailMessage> FetchWithBody(store::MailStore& store, services::SyncEngine* engine,
                                          const std::string& message_id, std::chrono::milliseconds limit);

}  // namespace corvane::app
