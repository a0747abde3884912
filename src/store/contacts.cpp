// The contact list, built from the senders of stored mail outside the trash,
// and the VIP marks that rank contacts first.
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "common/strings.h"
#include "common/utf8.h"
#include "store/errors.h"
#include "store/mail_store.h"
#include "store/query_indexes.h"

namespace corvane::store {

namespace {

// Addresses are one contact whatever their letter case and surrounding blanks.
std::string ContactKey(std::string_view address) {
  // Nearly every stored address is plain ASCII; that case needs no Unicode
  // tables and is taken per row of a 100,000-message store.
  bool ascii = true;
  for (char c : address) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ToLowerASCII(TrimASCII(address));
  return ToLower(TrimSpace(address));
}

constexpr size_t kNoContact = static_cast<size_t>(-1);

// One contact as its rows come in, in any order: the newest row gives the
// address as stored, the newest row with a name gives the name.
struct ContactBuilder {
  models::ContactSummary summary;
  int64_t last_unix = 0;       // of the row that gave the address
  int64_t named_unix = 0;      // of the row that gave the name
  std::vector<std::string> accounts;  // distinct; a handful at most
};

// The rows of sql (address, name, account, date), merged into one contact
// per key. The sender index holds every column read, in address order, so
// the rows of one address come together and its key is worked out once per
// run of them; any other order gives the same contacts.
Result<std::vector<ContactBuilder>> MergeSenders(sqlite::Database& db, const std::string& sql,
                                                 const std::unordered_set<std::string>& vips) {
  auto stmt = db.Prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<ContactBuilder> contacts;
  std::unordered_map<std::string, size_t> by_key;
  std::string run_address;          // the address of the previous row, as stored
  size_t run_contact = kNoContact;  // its contact, or kNoContact for an empty key
  bool in_run = false;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    sqlite::Statement::RowLock row_lock(*stmt);
    const std::string_view address = stmt->TextView(0);
    if (!in_run || address != run_address) {
      run_address.assign(address);
      in_run = true;
      std::string key = ContactKey(address);
      if (key.empty()) {
        run_contact = kNoContact;
      } else {
        auto [it, inserted] = by_key.try_emplace(std::move(key), contacts.size());
        if (inserted) {
          ContactBuilder b;
          b.summary.IsVIP = vips.contains(it->first);
          contacts.push_back(std::move(b));
        }
        run_contact = it->second;
      }
    }
    if (run_contact == kNoContact) continue;
    const int64_t date = stmt->Int(3);
    ContactBuilder& c = contacts[run_contact];
    if (c.summary.MessageCount++ == 0 || date > c.last_unix) {
      c.summary.Address.assign(address);
      c.last_unix = date;
    }
    if (c.summary.Name.empty() || date > c.named_unix) {
      if (std::string_view name = stmt->TextView(1); !name.empty()) {
        c.summary.Name.assign(name);
        c.named_unix = date;
      }
    }
    const std::string_view account = stmt->TextView(2);
    if (std::find(c.accounts.begin(), c.accounts.end(), account) == c.accounts.end()) {
      c.accounts.emplace_back(account);
    }
  }
  return contacts;
}

}  // namespace

Result<std::vector<models::ContactSummary>> MailStore::FetchContacts() {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();

  // A VIP list that cannot be read only loses the marks, not the contacts.
  std::unordered_set<std::string> vips;
  if (auto stmt = db.Prepare("SELECT address FROM vip_contacts")) {
    for (;;) {
      auto row = stmt->Step();
      if (!row || !*row) break;
      vips.insert(ToLower(stmt->Text(0)));
    }
  }

  // No order asked for: the merge does not depend on it, and reading in
  // date order would sort every sender row of the store first.
  constexpr const char* kSenders =
      " WHERE from_address != '' AND folder_role != 'trash'";
  auto contacts = MergeSenders(db,
                               std::string("SELECT from_address, from_name, account_id, date_unix FROM messages "
                                           "INDEXED BY ") + kSenderIndex + kSenders,
                               vips);
  if (!contacts) {  // a file without the index
    contacts = MergeSenders(db, std::string("SELECT from_address, from_name, account_id, date_unix FROM messages") +
                                     kSenders, vips);
  }
  if (!contacts) return std::unexpected(contacts.error());

  std::vector<models::ContactSummary> out;
  out.reserve(contacts->size());
  for (auto& c : *contacts) {
    c.summary.LastMessageAt = Time::FromUnix(c.last_unix);
    c.summary.AccountIDs = std::move(c.accounts);
    out.push_back(std::move(c.summary));
  }
  std::stable_sort(out.begin(), out.end(), [](const models::ContactSummary& a, const models::ContactSummary& b) {
    if (a.IsVIP != b.IsVIP) return a.IsVIP;
    if (a.MessageCount != b.MessageCount) return a.MessageCount > b.MessageCount;
    return a.LastMessageAt.After(b.LastMessageAt);
  });
  return out;
}

Result<bool> MailStore::ToggleVIPContact(const std::string& address) {
  const std::string key = ContactKey(address);
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  auto stmt = db_.Prepare("SELECT COUNT(*) FROM vip_contacts WHERE address = ?");
  if (!stmt) return std::unexpected(stmt.error());
  stmt->BindText(1, key);
  auto row = stmt->Step();
  // A failed look-up is an error: taking it as "not a VIP" would answer true
  // for a contact that is one, and the insert would change nothing.
  if (!row) return std::unexpected(row.error());
  const bool is_vip = *row && stmt->Int(0) > 0;
  stmt = sqlite::Statement();
  if (is_vip) {
    if (auto done = db_.Run("DELETE FROM vip_contacts WHERE address = ?", key); !done) {
      return std::unexpected(done.error());
    }
    return false;
  }
  if (auto done = db_.Run("INSERT OR REPLACE INTO vip_contacts(address) VALUES (?)", key); !done) {
    return std::unexpected(done.error());
  }
  return true;
}

}  // namespace corvane::store
