// Message templates in the store, with the built-in ones restored into an
// empty table.
#include <mutex>

#include "models/templates.h"
#include "store/errors.h"
#include "store/mail_store.h"
#include "store/sqlite/transaction.h"

namespace corvane::store {

namespace {

constexpr const char* kUpsertTemplateSql =
    "INSERT INTO templates (id, name, category, subject, body, is_built_in, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
    "category = excluded.category, subject = excluded.subject, body = excluded.body, "
    "updated_at = excluded.updated_at";

// is_built_in and created_at stay as first stored; updated_at is always the
// time of this write, whatever the record says.
Status WriteTemplate(sqlite::Database& db, const models::MailTemplate& t, const Time& now) {
  const int64_t created = t.CreatedAt.IsZero() ? now.Unix() : t.CreatedAt.Unix();
  return db.Run(kUpsertTemplateSql, t.ID, t.Name, t.Category, t.Subject, t.Body, t.IsBuiltIn, created, now.Unix());
}

models::MailTemplate ReadTemplate(const sqlite::Statement& s) {
  models::MailTemplate t;
  t.ID = s.Text(0);
  t.Name = s.Text(1);
  t.Category = s.Text(2);
  t.Subject = s.Text(3);
  t.Body = s.Text(4);
  t.IsBuiltIn = s.Bool(5);
  t.CreatedAt = Time::FromUnix(s.Int(6));
  t.UpdatedAt = Time::FromUnix(s.Int(7));
  return t;
}

}  // namespace

Result<std::vector<models::MailTemplate>> MailStore::FetchTemplates() {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  auto stmt = db.Prepare(
      "SELECT id, name, category, subject, body, is_built_in, created_at, updated_at FROM templates "
      "ORDER BY is_built_in ASC, updated_at DESC");
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->ReadAll(ReadTemplate);
}

Status MailStore::UpsertTemplate(const models::MailTemplate& t) {
  const Time now = Time::Now();
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  return WriteTemplate(db_, t, now);
}

Status MailStore::DeleteTemplate(const std::string& template_id) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  return db_.Run("DELETE FROM templates WHERE id = ?", template_id);
}

Status MailStore::EnsureBuiltInTemplates() {
  auto existing = FetchTemplates();
  if (!existing) return std::unexpected(existing.error());
  if (!existing->empty()) return Ok();
  const Time now = Time::Now();
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // All six or none: a table left with some of them is no longer empty and
  // would never be restored.
  auto tx = sqlite::Transaction::BeginWrite(db_);
  if (!tx) return std::unexpected(tx.error());
  for (const auto& t : models::BuiltInTemplates()) {
    if (auto done = WriteTemplate(db_, t, now); !done) return done;
  }
  return tx->Commit();
}

}  // namespace corvane::store
