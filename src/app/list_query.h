// The message list's request from the page as a query of the store.
#pragma once

#include "models/page_records.h"
#include "store/message_query.h"

namespace corvane::app {

// The most rows one list query answers.
inline constexpr int kMessageListLimit = 2000;

// The view picks a folder ("folder": folderId), a role ("sent", "drafts",
// "archive", "trash"; "unifiedInbox" and every unknown view: "inbox") or a
// flag ("unread", "starred", "todos"); the filter ("unread", "starred",
// "attachments") adds its flag on top. The account and the search text go
// to the store as given; bodies are not read.
store::MessageQuery MessageQueryFor(const models::MessageListRequest& request);

}  // namespace corvane::app
