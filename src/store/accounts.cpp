// Accounts in the store.
#include <mutex>

#include "store/errors.h"
#include "store/mail_store.h"

namespace corvane::store {
namespace {

// Stores mail accounts as rows of one table and turns them back into account models. Writers take
// the write lock first and run one statement on the shared connection, while the listing reads
// through the database its read lock hands out; when a lock can't be had, its error is returned
// and no SQL runs. The insert and the select both use this column list, so its order must match
// the bound values in UpsertAccount and the indexes in ReadAccount: a column added in the middle
// shifts every later index.
constexpr const char* kAccountColumns =
    "id, display_name, email_address, provider_id, imap_host, imap_port, imap_security, smtp_host, smtp_port, "
    "smtp_security, auth_method, oauth_provider, oauth_client_id, requires_imap_id, signature, color, is_enabled, "
    "is_demo, last_sync_date, last_error";

// Synchronisation times are kept as RFC 3339 text in UTC, whole seconds.
std::string SyncTimeText(const Time& t) { return t.UTC().Truncated().FormatRFC3339(); }

models::MailAccount ReadAccount(const sqlite::Statement& s) {
  models::MailAccount a;
  a.ID = s.Text(0);
  a.DisplayName = s.Text(1);
  a.EmailAddress = s.Text(2);
  a.ProviderID = s.Text(3);
  a.IMAPHost = s.Text(4);
  a.IMAPPort = static_cast<int>(s.Int(5));
  a.IMAPSecurity = s.Text(6);
  a.SMTPHost = s.Text(7);
  a.SMTPPort = static_cast<int>(s.Int(8));
  a.SMTPSecurity = s.Text(9);
  a.AuthMethod = s.Text(10);
  // The default is applied on reading only: UpsertAccount stores an empty method as it is.
  if (a.AuthMethod.empty()) a.AuthMethod = models::auth_method::kPassword;
  a.OAuthProvider = s.Text(11);
  a.OAuthClientID = s.Text(12);
  a.RequiresIMAPID = s.Bool(13);
  a.Signature = s.Text(14);
  a.Color = s.Text(15);
  a.IsEnabled = s.Bool(16);
  a.IsDemo = s.Bool(17);
  std::string synced = s.Text(18);
  if (!synced.empty()) {
    // Text that doesn't parse leaves the date unset, just as empty text does, so one bad date
    // doesn't keep the account from loading.
    if (auto t = Time::ParseRFC3339(synced)) a.LastSyncDate = t->UTC();
  }
  a.LastError = s.Text(19);
  return a;
}

}  // namespace

Status MailStore::UpsertAccount(const models::MailAccount& a) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // An account without a date stores empty text, which replaces a date already in the row.
  std::string synced = a.LastSyncDate ? SyncTimeText(*a.LastSyncDate) : std::string();
  // A known id has its row updated in place, not deleted and inserted again as INSERT OR REPLACE
  // would do. Every column but id is overwritten, so the caller must pass a complete account.
  return db_.Run(std::string("INSERT INTO accounts (") + kAccountColumns +
                           ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                           "ON CONFLICT(id) DO UPDATE SET display_name = excluded.display_name, "
                           "email_address = excluded.email_address, provider_id = excluded.provider_id, "
                           "imap_host = excluded.imap_host, imap_port = excluded.imap_port, "
                           "imap_security = excluded.imap_security, smtp_host = excluded.smtp_host, "
                           "smtp_port = excluded.smtp_port, smtp_security = excluded.smtp_security, "
                           "auth_method = excluded.auth_method, oauth_provider = excluded.oauth_provider, "
                           "oauth_client_id = excluded.oauth_client_id, requires_imap_id = excluded.requires_imap_id, "
                           "signature = excluded.signature, color = excluded.color, is_enabled = excluded.is_enabled, "
                           "is_demo = excluded.is_demo, last_sync_date = excluded.last_sync_date, "
                           "last_error = excluded.last_error",
                       a.ID, a.DisplayName, a.EmailAddress, a.ProviderID, a.IMAPHost, a.IMAPPort, a.IMAPSecurity,
                       a.SMTPHost, a.SMTPPort, a.SMTPSecurity, a.AuthMethod, a.OAuthProvider, a.OAuthClientID,
                       a.RequiresIMAPID, a.Signature, a.Color, a.IsEnabled, a.IsDemo, synced, a.LastError);
}

Result<std::vector<models::MailAccount>> MailStore::FetchAccounts() {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  // is_demo sorts first, so accounts with 0 come before demo accounts with 1, and names order each
  // group.
  auto stmt = db.Prepare(std::string("SELECT ") + kAccountColumns +
                          " FROM accounts ORDER BY is_demo ASC, display_name ASC");
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->ReadAll(ReadAccount);
}

Status MailStore::UpdateAccountSyncStatus(const std::string& account_id, const std::optional<Time>& synced_at,
                                          const std::string& error_text) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // Without a time only the error text changes and the last date stays; an empty error_text clears
  // the earlier error. An id not in the table matches no row.
  if (synced_at) {
    return db_.Run("UPDATE accounts SET last_sync_date = ?, last_error = ? WHERE id = ?", SyncTimeText(*synced_at),
                   error_text, account_id);
  }
  return db_.Run("UPDATE accounts SET last_error = ? WHERE id = ?", error_text, account_id);
}

Status MailStore::DeleteAccount(const std::string& account_id) {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // An unknown id deletes no row.
  return db_.Run("DELETE FROM accounts WHERE id = ?", account_id);
}

Status MailStore::DeleteDemoAccounts() {
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  return db_.Run("DELETE FROM accounts WHERE is_demo = 1");
}

}  // namespace corvane::store
