// The store tests' shared fixture: a store on a fresh file, records with
// every field filled that a case does not care about, and raw access to the
// file for rows the API does not show.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "models/ids.h"
#include "models/records.h"
#include "store/mail_store.h"
#include "store/sqlite/database.h"
#include "support/temp_dir.h"

namespace corvane::store::testing {

inline models::MailAccount Account(const std::string& id, const std::string& name = "Acc", bool demo = false) {
  models::MailAccount a;
  a.ID = id;
  a.DisplayName = name;
  a.EmailAddress = id + "@example.org";
  a.ProviderID = "custom";
  a.IMAPHost = "imap.example.org";
  a.IMAPPort = 993;
  a.IMAPSecurity = models::security_mode::kImplicitTLS;
  a.SMTPHost = "smtp.example.org";
  a.SMTPPort = 465;
  a.SMTPSecurity = models::security_mode::kImplicitTLS;
  a.AuthMethod = models::auth_method::kPassword;
  a.Color = models::account_color::kBlue;
  a.IsEnabled = true;
  a.IsDemo = demo;
  return a;
}

inline models::MailFolder Folder(const std::string& account_id, const std::string& imap_name,
                                 const std::string& role = models::folder_role::kInbox) {
  models::MailFolder f;
  f.ID = models::ids::FolderID(account_id, imap_name);
  f.AccountID = account_id;
  f.IMAPName = imap_name;
  f.DisplayName = imap_name;
  f.Role = role;
  return f;
}

// A message row of folder with plausible values in every column: a case sets
// only the fields it is about. Its identifier is "<folder>::<uid>", or
// local_id when given (a local copy has uid 0).
inline models::MailMessage Message(const models::MailFolder& folder, uint32_t uid, const std::string& local_id = "") {
  models::MailMessage m;
  m.ID = local_id.empty() ? models::ids::MessageID(folder.ID, uid) : local_id;
  m.AccountID = folder.AccountID;
  m.FolderID = folder.ID;
  m.FolderRole = folder.Role;
  m.UID = uid;
  m.Subject = "subject " + m.ID;
  m.From = {"Sender", "sender@example.org"};
  m.Date = Time::FromUnix(1700000000 + uid);
  m.Snippet = "snippet";
  return m;
}

inline std::unique_ptr<MailStore> OpenStore(const std::string& dir) {
  auto store = MailStore::Open(dir);
  EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().Text());
  return store ? std::move(*store) : nullptr;
}

// A second, raw connection to the file, for looking at rows the API does not
// show and for shaping files the API would never write.
class RawFile {
 public:
  explicit RawFile(const std::string& path) {
    auto db = sqlite::Database::Open(path);
    EXPECT_TRUE(db.has_value());
    if (db) db_ = std::move(*db);
    (void)db_.ExecScript("PRAGMA busy_timeout = 5000");
  }
  void Exec(const std::string& sql) {
    auto done = db_.ExecScript(sql);
    ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().Text();
  }
  // The first column of the first row as integer text, or "" without a row.
  std::string Scalar(const std::string& sql) {
    auto stmt = db_.Prepare(sql);
    if (!stmt) return "error: " + stmt.error().Text();
    auto row = stmt->Step();
    if (!row) return "error: " + row.error().Text();
    return *row ? stmt->Text(0) : "";
  }
  int64_t Count(const std::string& where_sql) {
    return std::stoll(Scalar("SELECT COUNT(*) FROM " + where_sql));
  }

 private:
  sqlite::Database db_;
};

// A store on a fresh file in a folder of its own, for every test. Fixtures
// that add rows in their SetUp call StoreFixture::SetUp() first and stop when
// it failed.
class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    store = OpenStore(tmp.str());
    ASSERT_TRUE(store);
  }

  // The identifiers of the messages the query answers, in its order; a
  // failing query fails the case and gives none.
  std::vector<std::string> QueryIds(const MessageQuery& q) {
    auto got = store->QueryMessages(q);
    EXPECT_TRUE(got.has_value()) << (got ? "" : got.error().Text());
    std::vector<std::string> ids;
    if (got) {
      for (const auto& m : *got) ids.push_back(m.ID);
    }
    return ids;
  }

  // The stored message; a missing one fails the case and gives an empty record.
  models::MailMessage Detail(const std::string& id) {
    auto m = store->FetchMessageDetail(id);
    EXPECT_TRUE(m && *m) << id << (m ? "" : ": " + m.error().Text());
    return m && *m ? **m : models::MailMessage{};
  }

  corvane::testing::TempDir tmp;
  std::unique_ptr<MailStore> store;
};

}  // namespace corvane::store::testing
