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

// One contact as its rows come in, in any order: the newest row gives the
// address as stored, the newest row with a name gives the name.
struct ContactBuilder {
  models::ContactSummary summary;
  int64_t last_unix = 0;       // of the row that gave the address
  int64_t named_unix = 0;      // of the row that gave the name
  std::vector<std::string> accounts;  // distinct; a handful at most
};

}  // namespace

Result<std::vector<models::ContactSummary>> MailStore::FetchContacts() {
  auto lock = LockOpen<ReadLock>();
  if (!lock) return Fail(lock.error());

  // A VIP list that cannot be read only loses the marks, not the contacts.
  std::unordered_set<std::string> vips;
  if (auto stmt = db_.Prepare("SELECT address FROM vip_contacts")) {
    for (;;) {
      auto row = stmt->Step();
      if (!row || !*row) break;
      vips.insert(ToLower(stmt->Text(0)));
    }
  }

  // No order asked for: the merge below does not depend on it, and reading
  // in date order would sort every sender row of the store first.
  auto stmt = db_.Prepare(
      "SELECT from_address, from_name, account_id, date_unix FROM messages "
      "WHERE from_address != '' AND folder_role != 'trash'");
  if (!stmt) return std::unexpected(stmt.error());
  std::vector<ContactBuilder> contacts;
  std::unordered_map<std::string, size_t> by_key;
  for (;;) {
    auto row = stmt->Step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    std::string address = stmt->Text(0);
    std::string key = ContactKey(address);
    if (key.empty()) continue;
    const int64_t date = stmt->Int(3);
    auto [it, inserted] = by_key.try_emplace(std::move(key), contacts.size());
    if (inserted) {
      ContactBuilder b;
      b.summary.Address = std::move(address);
      b.summary.IsVIP = vips.contains(it->first);
      b.last_unix = date;
      contacts.push_back(std::move(b));
    }
    ContactBuilder& c = contacts[it->second];
    ++c.summary.MessageCount;
    if (!inserted && date > c.last_unix) {
      c.summary.Address = std::move(address);
      c.last_unix = date;
    }
    if (c.summary.Name.empty() || date > c.named_unix) {
      std::string name = stmt->Text(1);
      if (!name.empty()) {
        c.summary.Name = std::move(name);
        c.named_unix = date;
      }
    }
    std::string account = stmt->Text(2);
    if (std::find(c.accounts.begin(), c.accounts.end(), account) == c.accounts.end()) {
      c.accounts.push_back(std::move(account));
    }
  }

  std::vector<models::ContactSummary> out;
  out.reserve(contacts.size());
  for (auto& c : contacts) {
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
