// A Dovecot user seen from the test's side: delivering mail, copying the
// server's folders and messages into the store the way a synchronisation
// leaves them, and reading server state on a second connection; and the
// fixture of the engine tests against Dovecot.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/ids.h"
#include "protocols/imap/client.h"
#include "services/sync/engine_test_support.h"
#include "store/mail_store.h"
#include "support/dovecot.h"
#include "support/recording_proxy.h"
#include "support/temp_dir.h"

namespace corvane::services::testing {

inline std::string TestMessage(const std::string& key, const std::string& subject = "",
                               const std::string& from = "Alice <alice@example.com>") {
  return "From: " + from +
         "\r\n"
         "To: bob@example.com\r\n"
         "Subject: " +
         (subject.empty() ? "Message " + key : subject) +
         "\r\n"
         "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
         "Message-ID: <" +
         key +
         "@example.com>\r\n"
         "\r\n"
         "Body of " +
         key + "\r\n";
}

class DovecotMailbox {
 public:
  DovecotMailbox(corvane::testing::Dovecot& dc, std::string user, std::string password)
      : dc_(dc), user_(std::move(user)), password_(std::move(password)) {}

  const std::string& user() const { return user_; }

  void Deliver(const std::string& mailbox, const std::string& message) {
    ASSERT_TRUE(dc_.Deliver(user_, mailbox, message));
  }
  void Create(const std::string& mailbox) {
    auto c = Connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->CreateMailbox(mailbox));
  }
  // Many messages into the inbox at once, written straight into the Maildir
  // (one doveadm call each would take seconds).
  void FillInbox(int count) {
    auto c = Connect();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->Select("INBOX"));  // Dovecot makes the Maildir, owned by its mail user
    namespace fs = std::filesystem;
    fs::path cur = fs::path(dc_.MailHome(user_)) / "Maildir" / "cur";
    ASSERT_TRUE(fs::is_directory(cur));
    for (int i = 1; i <= count; ++i) {
      fs::path file = cur / ("1700000000." + std::to_string(i) + ".test:2,");
      corvane::testing::WriteFile(file, TestMessage("bulk" + std::to_string(i)));
      ::chown(file.c_str(), 65534, 65534);
    }
  }

  // A client signed in as the user (plain, straight to Dovecot).
  std::unique_ptr<protocols::imap::IMAPClient> Connect() {
    auto c = protocols::imap::DialIMAP({}, "127.0.0.1", dc_.imap_port(), models::security_mode::kPlain);
    EXPECT_TRUE(c) << c.error().Text();
    if (!c) return nullptr;
    auto st = (*c)->Login(user_, password_, false);
    EXPECT_TRUE(st) << st.error().Text();
    return std::move(*c);
  }

  // Stores the server's folders (all but those of the skipped roles) with
  // their UIDVALIDITY and, when with_messages, the messages of each with
  // their server flags, as a full synchronisation would.
  std::vector<models::MailFolder> Mirror(store::MailStore& store, const std::string& account_id,
                                         const std::vector<std::string>& skip_roles = {}, bool with_messages = true) {
    auto c = Connect();
    if (!c) return {};
    auto listed = c->ListFolders(account_id);
    EXPECT_TRUE(listed);
    std::vector<models::MailFolder> folders;
    for (const auto& f : *listed) {
      if (std::find(skip_roles.begin(), skip_roles.end(), f.Role) == skip_roles.end()) folders.push_back(f);
    }
    EXPECT_TRUE(store.UpsertFolders(folders));
    for (const auto& f : folders) {
      EXPECT_TRUE(c->Examine(f.IMAPName));
      EXPECT_TRUE(store.SetFolderUIDValidity(f.ID, c->LastUIDValidity()));
      if (!with_messages) continue;
      auto uids = c->UIDSearchAll();
      EXPECT_TRUE(uids);
      if (!uids || uids->empty()) continue;
      auto fetched = c->UIDFetchHeaders(*uids);
      std::vector<models::MailMessage> rows;
      for (const auto& raw : fetched.messages) {
        models::MailMessage m;
        m.ID = models::ids::MessageID(f.ID, raw.UID);
        m.AccountID = account_id;
        m.FolderID = f.ID;
        m.FolderRole = f.Role;
        m.UID = raw.UID;
        m.IsRead = raw.IsRead;
        m.IsStarred = raw.IsStarred;
        m.MessageIDHeader = Header(raw.Raw, "Message-ID");
        m.Subject = Header(raw.Raw, "Subject");
        m.From.Address = Header(raw.Raw, "From");
        m.Snippet = m.Subject;
        rows.push_back(std::move(m));
      }
      EXPECT_TRUE(store.UpsertMessages(rows));
    }
    return folders;
  }

  // The flags of every message of a mailbox, by UID.
  std::map<uint32_t, protocols::imap::IMAPFlags> Flags(const std::string& mailbox) {
    auto c = Connect();
    if (!c || !c->Examine(mailbox)) return {};
    auto uids = c->UIDSearchAll();
    if (!uids || uids->empty()) return {};
    auto flags = c->UIDFetchFlags(*uids);
    return flags ? *flags : std::map<uint32_t, protocols::imap::IMAPFlags>{};
  }
  size_t Count(const std::string& mailbox) {
    auto c = Connect();
    if (!c || !c->Examine(mailbox)) return 0;
    auto uids = c->UIDSearchAll();
    return uids ? uids->size() : 0;
  }
  // UIDs of the messages with this Message-ID key in a mailbox.
  std::vector<uint32_t> Find(const std::string& mailbox, const std::string& key) {
    auto c = Connect();
    if (!c || !c->Examine(mailbox)) return {};
    auto uids = c->UIDSearchHeader("Message-ID", "<" + key + "@example.com>");
    return uids ? *uids : std::vector<uint32_t>{};
  }
  std::vector<std::string> MailboxNames() {
    auto c = Connect();
    std::vector<std::string> names;
    if (!c) return names;
    auto listed = c->ListFolders("x");
    if (listed) {
      for (const auto& f : *listed) names.push_back(f.IMAPName);
    }
    return names;
  }

  static std::string Header(const std::string& raw, const std::string& name) {
    std::string prefix = name + ": ";
    size_t at = raw.find(prefix);
    if (at == std::string::npos) return "";
    size_t end = raw.find("\r\n", at);
    return raw.substr(at + prefix.size(), end - at - prefix.size());
  }

 private:
  corvane::testing::Dovecot& dc_;
  std::string user_;
  std::string password_;
};

// A fresh Dovecot user, an engine over a fresh store, and the account
// "acc" stored with its password, reaching Dovecot through a recording relay.
class DovecotEngineTest : public ::testing::Test {
 protected:
  DovecotEngineTest() : box(dc, dc.NewUser("pw"), "pw"), proxy(dc.imap_port()) {
    account = PlainAccount("acc", box.user(), proxy.port());
    EXPECT_TRUE(h.store->UpsertAccount(account));
    EXPECT_TRUE(h.vault->SavePassword("acc", "pw"));
  }
  std::string FolderID(const std::string& name) { return models::ids::FolderID("acc", name); }

  corvane::testing::Dovecot& dc = corvane::testing::Dovecot::Shared();
  DovecotMailbox box;
  corvane::testing::RecordingProxy proxy;
  EngineHarness h;
  models::MailAccount account;
};

}  // namespace corvane::services::testing
