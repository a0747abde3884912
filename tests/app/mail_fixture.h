// An App over a data directory that a test fills with accounts, folders and
// messages before start-up, through the real store.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app_support.h"
#include "security/vault.h"
#include "store/mail_store.h"
#include "support/store_fixture.h"

namespace corvane::app::testing {

class MailAppFixture : public AppFixture {
 protected:
  // Runs fill on the store of the data directory (App not started yet).
  void Seed(const std::function<void(store::MailStore&)>& fill) {
    auto store = store::MailStore::Open(tmp.str());
    ASSERT_TRUE(store.has_value()) << store.error().Text();
    fill(**store);
    ASSERT_TRUE((*store)->Close().has_value());
  }
  void SavePassword(const std::string& account_id, const std::string& password) {
    auto vault = security::NewVault(tmp.str());
    ASSERT_TRUE(vault.has_value()) << vault.error().Text();
    ASSERT_TRUE((*vault)->SavePassword(account_id, password).has_value());
  }

  // A second look at the data directory's store while App runs.
  std::unique_ptr<store::MailStore> OpenStore() { return store::testing::OpenStore(tmp.str()); }
};

// An account that no start-up or timer synchronises: tests start what
// reaches the servers themselves.
inline models::MailAccount QuietAccount(const std::string& id) {
  models::MailAccount a = store::testing::Account(id, "Account " + id);
  a.IsEnabled = false;
  return a;
}

inline models::MailAttachment StoredAttachment(const models::MailMessage& m, int position, std::string name,
                                               std::string type, std::string bytes, bool is_inline = false,
                                               std::string cid = "") {
  models::MailAttachment a;
  a.ID = models::ids::AttachmentID(m.ID, position);
  a.MessageID = m.ID;
  a.Filename = std::move(name);
  a.MIMEType = std::move(type);
  a.Size = static_cast<int64_t>(bytes.size());
  a.ContentID = std::move(cid);
  a.IsInline = is_inline;
  a.RawData = std::move(bytes);
  return a;
}

inline void Upsert(store::MailStore& s, std::vector<models::MailMessage> messages) {
  ASSERT_TRUE(s.UpsertMessages(messages).has_value());
}

}  // namespace corvane::app::testing
