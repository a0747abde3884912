// Indexes that the list views, counts, contacts and the attachment catalogue
// need beyond the schema's own, so that they stay fast on stores of 100,000
// messages. They hold no data of their own and may be dropped at any time;
// opening a store creates the missing ones again, and a list whose index is
// missing still runs, only slower.
#pragma once

#include "common/error.h"
#include "store/message_query.h"
#include "store/sqlite/database.h"

namespace corvane::store {

// The messages outside the trash whose attachment mark is set, newest first,
// with what the catalogue shows of them; and those of the trash, by id. Each
// message with attachment rows has the mark (every write of attachment rows
// sets it and none lowers it), so the catalogue and its count join only
// these.
inline constexpr const char* kAttachedMailIndex = "idx_messages_attached_date";
inline constexpr const char* kTrashAttachedIndex = "idx_messages_trash_attached";
// The covering index of the contact list; the planner would read the rows.
inline constexpr const char* kSenderIndex = "idx_messages_sender";
// The attachments that are not inline, with what the catalogue shows of
// them; the planner prefers the schema's index and reads the rows.
inline constexpr const char* kListedAttachmentsIndex = "idx_attachments_listed";

// The number of attachments that are not inline ("is_inline = 0"), as an
// expression: all of them, counted from the b-tree's pages without reading
// an entry, less the inline ones (every other value of is_inline, NULL
// too), a range of the schema's index each. Reading the listed ones one by
// one takes three times as long.
inline constexpr const char* kListedAttachmentsCount =
    "((SELECT COUNT(*) FROM attachments) - (SELECT COUNT(*) FROM attachments WHERE is_inline > 0) - "
    "(SELECT COUNT(*) FROM attachments WHERE is_inline < 0) - "
    "(SELECT COUNT(*) FROM attachments WHERE is_inline IS NULL))";

// The index a list query walks, newest first, chosen by the query's shape:
// its folder, else its account, else its role, else its starred or to-do
// filter, else all mail by date. Each holds the row's columns that come
// after the two bodies (marks, size, label, note, snooze time), which the
// list then reads from the index: read from the row, each of them walks the
// bodies' overflow pages, tens of kilobytes per message.
const char* ListIndexFor(const MessageQuery& q);

// The indexes as a script of CREATE INDEX IF NOT EXISTS statements, one
// index each (schema.h builds them).
const char* QueryIndexScript();

// Drops the indexes of earlier versions that these replace.
Status DropRetiredQueryIndexes(sqlite::Database& db);

}  // namespace corvane::store
