// Writing messages and attachments, and reading one whole message.
#include <algorithm>
#include <mutex>
#include <vector>

#include "common/base64.h"
#include "common/utf8.h"
#include "models/ids.h"
#include "store/errors.h"
#include "store/mail_store.h"
#include "store/message_row.h"
#include "store/sqlite/transaction.h"

namespace corvane::store {
namespace {

// Merge of an existing row: marks, place and recipients follow the latest
// upsert; a label, note, snooze time or snippet is only ever replaced by a
// value, never cleared; bodies change only together with a loaded body;
// the attachment mark, body mark and size never go down; the headers that
// identify the message stay as first stored.
constexpr const char* kUpsertMessageSql =
    "INSERT INTO messages (id, account_id, folder_id, folder_role, uid, message_id_header, in_reply_to, "
    "references_header, subject, from_name, from_address, to_json, cc_json, bcc_json, date_unix, snippet, "
    "text_body, html_body, is_read, is_starred, has_attachments, is_body_loaded, size, label, note, snooze_until) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(id) DO UPDATE SET "
    "folder_id = excluded.folder_id, folder_role = excluded.folder_role, "
    "to_json = excluded.to_json, cc_json = excluded.cc_json, bcc_json = excluded.bcc_json, "
    "date_unix = excluded.date_unix, subject = excluded.subject, "
    "is_read = excluded.is_read, is_starred = excluded.is_starred, "
    "uid = CASE WHEN excluded.uid > 0 THEN excluded.uid ELSE messages.uid END, "
    "snippet = CASE WHEN excluded.snippet != '' THEN excluded.snippet ELSE messages.snippet END, "
    "label = CASE WHEN excluded.label != '' THEN excluded.label ELSE messages.label END, "
    "note = CASE WHEN excluded.note != '' THEN excluded.note ELSE messages.note END, "
    "snooze_until = CASE WHEN excluded.snooze_until != 0 THEN excluded.snooze_until ELSE messages.snooze_until END, "
    "text_body = CASE WHEN excluded.is_body_loaded = 1 THEN excluded.text_body ELSE messages.text_body END, "
    "html_body = CASE WHEN excluded.is_body_loaded = 1 THEN excluded.html_body ELSE messages.html_body END, "
    "has_attachments = MAX(COALESCE(messages.has_attachments, 0), excluded.has_attachments), "
    "is_body_loaded = MAX(COALESCE(messages.is_body_loaded, 0), excluded.is_body_loaded), "
    "size = MAX(COALESCE(messages.size, 0), excluded.size)";

// A second copy of an attachment only brings bytes (when it has any) and a
// size; what describes it stays as first stored.
constexpr const char* kUpsertAttachmentSql =
    "INSERT INTO attachments (id, message_id, filename, mime_type, size, content_id, is_inline, data) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET "
    "data = COALESCE(excluded.data, attachments.data), "
    "size = MAX(COALESCE(attachments.size, 0), excluded.size)";

constexpr const char* kFindPlaceholderSql =
    "SELECT id, label, note, snooze_until FROM messages "
    "WHERE folder_id = ? AND uid = 0 AND message_id_header = ? AND id != ? LIMIT 1";

constexpr const char* kDeleteMessageSql = "DELETE FROM messages WHERE id = ?";

// Resets kept statements when a write ends.
struct StatementsReset {
  std::vector<sqlite::Statement*> statements;
  ~StatementsReset() {
    for (sqlite::Statement* s : statements) s->Reset();
  }
};

constexpr const char* kAttachmentColumns = "id, message_id, filename, mime_type, size, content_id, is_inline, data";

// The bytes to store: RawData, else the decoded Base64, else none (NULL).
// Base64 that does not decode is an error: storing the bytes before the fault
// would keep a damaged file that looks complete.
Result<std::optional<std::string>> AttachmentBytes(const models::MailAttachment& a, const std::string& id) {
  if (!a.RawData.empty()) return a.RawData;
  if (a.DataB64.empty()) return std::nullopt;
  auto bytes = base64::DecodeStd(a.DataB64);
  if (!bytes) return Fail(bytes.error(), "attachment " + id + ": Base64 data");
  return std::optional<std::string>(std::move(*bytes));
}

models::MailAttachment ReadAttachment(const sqlite::Statement& s) {
  models::MailAttachment a;
  a.ID = s.Text(0);
  a.MessageID = s.Text(1);
  a.Filename = s.Text(2);
  a.MIMEType = s.Text(3);
  a.Size = s.Int(4);
  a.ContentID = s.Text(5);
  a.IsInline = s.Bool(6);
  a.RawData = s.BlobBytes(7);
  return a;
}

// Takes over the local label, note and snooze time of the placeholder that
// stands for this server copy in its folder (a moved message, a sent copy),
// then removes the placeholder. Best effort: a failure leaves both rows.
void ReplacePlaceholder(sqlite::Statement& find, sqlite::Statement& del, models::MailMessage& m) {
  find.Reset();
  find.BindAll(m.FolderID, m.MessageIDHeader, m.ID);
  auto row = find.Step();
  if (!row || !*row) return;
  std::string placeholder_id = find.Text(0);
  if (m.Label.empty()) m.Label = find.Text(1);
  if (m.Note.empty()) m.Note = find.Text(2);
  if (int64_t snooze = find.Int(3); !m.SnoozeUntil && snooze > 0) m.SnoozeUntil = Time::FromUnix(snooze);
  find.Reset();
  del.Reset();
  del.BindAll(placeholder_id);
  (void)del.Run();
}

Status WriteMessage(sqlite::Statement& stmt, const models::MailMessage& m) {
  static const std::vector<models::EmailAddress> kNone;
  stmt.Reset();
  stmt.BindAll(m.ID, m.AccountID, m.FolderID, m.FolderRole, m.UID, m.MessageIDHeader, m.InReplyTo, m.References,
               m.Subject, m.From.Name, m.From.Address, AddressListJson(m.To.value_or(kNone)),
               AddressListJson(m.Cc.value_or(kNone)), AddressListJson(m.Bcc), m.Date.Unix(), m.Snippet, m.TextBody,
               m.HTMLBody, m.IsRead, m.IsStarred, m.HasAttachments || !m.Attachments.empty(), m.IsBodyLoaded, m.Size,
               m.Label, m.Note, m.SnoozeUntil ? m.SnoozeUntil->Unix() : int64_t{0});
  return stmt.Run();
}

Status WriteAttachment(sqlite::Statement& stmt, const models::MailMessage& m, const models::MailAttachment& a) {
  std::string id = a.ID.empty() ? models::ids::NamedAttachmentID(m.ID, a.Filename) : a.ID;
  auto bytes = AttachmentBytes(a, id);
  if (!bytes) return std::unexpected(bytes.error());
  int64_t size = std::max<int64_t>(a.Size, *bytes ? static_cast<int64_t>((*bytes)->size()) : 0);
  stmt.Reset();
  stmt.BindAll(id, m.ID, a.Filename, a.MIMEType, size, a.ContentID, a.IsInline);
  if (*bytes) {
    stmt.BindBlob(8, **bytes);
  } else {
    stmt.BindNull(8);
  }
  return stmt.Run();
}

}  // namespace

Status MailStore::UpsertMessages(const std::vector<models::MailMessage>& messages) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  auto tx = sqlite::Transaction::BeginWrite(db_);
  if (!tx) return std::unexpected(tx.error());
  auto upsert = WriteStatement(kUpsertMessageSql);
  if (!upsert) return std::unexpected(upsert.error());
  auto attach = WriteStatement(kUpsertAttachmentSql);
  if (!attach) return std::unexpected(attach.error());
  auto find = WriteStatement(kFindPlaceholderSql);
  if (!find) return std::unexpected(find.error());
  auto del = WriteStatement(kDeleteMessageSql);
  if (!del) return std::unexpected(del.error());
  // None of them stays part-way through (holding the read of the file open)
  // once the batch is done, whichever way.
  StatementsReset reset_on_exit{{*upsert, *attach, *find, *del}};

  for (const auto& original : messages) {
    models::MailMessage m = original;
    if (m.UID > 0 && !TrimSpace(m.MessageIDHeader).empty()) ReplacePlaceholder(**find, **del, m);
    if (auto done = WriteMessage(**upsert, m); !done) return done;
    for (const auto& a : m.Attachments) {
      if (auto done = WriteAttachment(**attach, m, a); !done) return done;
    }
  }
  if (auto done = tx->Commit(); !done) return done;
  NoteMailAdded();
  return Ok();
}

// A downloaded body joins the row as it is now: the marks, label, note,
// snooze time, place and date that the user or another task set while the
// download ran all stay; only what the download brings (bodies, snippet,
// attachments, size) is written, and a row that is gone is not brought back.
constexpr const char* kStoreBodySql =
    "UPDATE messages SET text_body = ?, html_body = ?, is_body_loaded = 1, "
    "snippet = CASE WHEN ? != '' THEN ? ELSE snippet END, "
    "has_attachments = MAX(COALESCE(has_attachments, 0), ?), size = MAX(COALESCE(size, 0), ?) "
    "WHERE id = ?";

Result<bool> MailStore::StoreLoadedBody(const models::MailMessage& message) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  auto tx = sqlite::Transaction::BeginWrite(db_);
  if (!tx) return std::unexpected(tx.error());
  auto changed = db_.Exec(kStoreBodySql, message.TextBody, message.HTMLBody, message.Snippet, message.Snippet,
                          message.HasAttachments || !message.Attachments.empty(), message.Size, message.ID);
  if (!changed) return std::unexpected(changed.error());
  if (*changed == 0) return false;
  auto attach = WriteStatement(kUpsertAttachmentSql);
  if (!attach) return std::unexpected(attach.error());
  StatementsReset reset_on_exit{{*attach}};
  for (const auto& a : message.Attachments) {
    if (auto done = WriteAttachment(**attach, message, a); !done) return std::unexpected(done.error());
  }
  if (auto done = tx->Commit(); !done) return std::unexpected(done.error());
  return true;
}

Result<std::optional<models::MailMessage>> MailStore::FetchMessageDetail(const std::string& message_id) {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  models::MailMessage m;
  {
    auto stmt = db.Prepare(std::string("SELECT ") + kMessageReadColumns + kMessageBodyColumns +
                            " FROM messages WHERE id = ?");
    if (!stmt) return std::unexpected(stmt.error());
    stmt->BindAll(message_id);
    auto row = stmt->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<models::MailMessage>();
    m = ScanMessageRow(*stmt, true);
  }
  // A failing attachment read leaves the message without attachments: the
  // reader still shows the text.
  auto stmt = db.Prepare(std::string("SELECT ") + kAttachmentColumns + " FROM attachments WHERE message_id = ?");
  if (stmt) {
    stmt->BindAll(message_id);
    for (;;) {
      auto row = stmt->Step();
      if (!row || !*row) break;
      models::MailAttachment a = ReadAttachment(*stmt);
      if (a.IsInline && !a.RawData.empty()) a.DataB64 = base64::EncodeStd(a.RawData);
      m.Attachments.push_back(std::move(a));
    }
  }
  return std::optional<models::MailMessage>(std::move(m));
}

Result<models::MailAttachment> MailStore::FetchAttachmentBytes(const std::string& attachment_id) {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  auto stmt = db.Prepare(std::string("SELECT ") + kAttachmentColumns + " FROM attachments WHERE id = ?");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->BindAll(attachment_id);
  auto row = stmt->Step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return Fail(ErrNoRows());
  models::MailAttachment a = ReadAttachment(*stmt);
  a.DataB64 = base64::EncodeStd(a.RawData);
  return a;
}

}  // namespace corvane::store
