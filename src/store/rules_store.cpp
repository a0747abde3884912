// Filter rules in the store. The texts are taken as they come; what they mean
// is the rule engine's business.
#include <mutex>

#include "store/errors.h"
#include "store/mail_store.h"

namespace corvane::store {

namespace {

// Columns are read by position, so the order here must match the SELECT list in FetchRules; a
// column added or moved there has to change here too.
models::MailRule ReadRule(const sqlite::Statement& s) {
  models::MailRule r;
  r.ID = s.Text(0);
  r.Name = s.Text(1);
  r.IsEnabled = s.Bool(2);
  r.AccountID = s.Text(3);
  r.MatchField = s.Text(4);
  r.MatchKeyword = s.Text(5);
  r.Action = s.Text(6);
  r.TargetFolderID = s.Text(7);
  r.CreatedAt = Time::FromUnix(s.Int(8));
  return r;
}

}  // namespace

// Returns the rules of every account, newest first, disabled ones included, since the query has no
// WHERE; a caller that wants only active rules checks IsEnabled.
Result<std::vector<models::MailRule>> MailStore::FetchRules() {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  // The connection belongs to reading, which is declared before the statement and so is destroyed
  // after it.
  sqlite::Database& db = reading->db();
  auto stmt = db.Prepare(
      "SELECT id, name, is_enabled, account_id, match_field, match_keyword, action, target_folder_id, created_at "
      "FROM rules ORDER BY created_at DESC");
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->ReadAll(ReadRule);
}

Status MailStore::UpsertRule(const models::MailRule& rule) {
  // A rule without a creation time gets the current one, taken before the wait for the lock. The
  // value counts only when the id is new.
  const int64_t created = rule.CreatedAt.IsZero() ? Time::Now().Unix() : rule.CreatedAt.Unix();
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // created_at stays as first stored.
  return db_.Run(
      "INSERT INTO rules (id, name, is_enabled, account_id, match_field, match_keyword, action, target_folder_id, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
      "is_enabled = excluded.is_enabled, account_id = excluded.account_id, match_field = excluded.match_field, "
      "match_keyword = excluded.match_keyword, action = excluded.action, "
      "target_folder_id = excluded.target_folder_id",
      rule.ID, rule.Name, rule.IsEnabled, rule.AccountID, rule.MatchField, rule.MatchKeyword, rule.Action,
      rule.TargetFolderID, created);
}

// An id that matches no row is no error to SQLite: the DELETE simply removes nothing.
Status MailStore::DeleteRule(const std::string& rule_id) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  return db_.Run("DELETE FROM rules WHERE id = ?", rule_id);
}

}  // namespace corvane::store
