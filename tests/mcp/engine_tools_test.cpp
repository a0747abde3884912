// The tools that reach mail servers through the sync engine, through the
// built program over pipes against the test's Dovecot: the store is laid
// out as a synchronisation of the server's inbox would leave it.
#include <gtest/gtest.h>

#include <string>

#include "mail_peers.h"
#include "models/ids.h"

namespace corvane::mcp::testing {
namespace {

// The number after "name=" or "name: " in doveadm's output.
uint32_t DoveadmNumber(const std::string& out, const std::string& name) {
  size_t p = out.find(name);
  if (p == std::string::npos) return 0;
  p += name.size();
  while (p < out.size() && (out[p] == '=' || out[p] == ':' || out[p] == ' ')) ++p;
  return static_cast<uint32_t>(std::strtoul(out.c_str() + p, nullptr, 10));
}

// Stores the server's inbox message with this subject as a synchronisation
// would: the folder with the server's UIDVALIDITY, the message with its UID.
models::MailMessage StoreServerMessage(MailPeers& peers, const std::string& user, const std::string& subject) {
  Dovecot& dovecot = Dovecot::Shared();
  std::string status, fetched;
  dovecot.Doveadm("mailbox status -u '" + user + "' uidvalidity INBOX", &status);
  dovecot.Doveadm("fetch -u '" + user + "' uid mailbox INBOX subject '" + subject + "'", &fetched);
  models::MailFolder inbox;
  inbox.ID = models::ids::FolderID(peers.account().ID, "INBOX");
  inbox.AccountID = peers.account().ID;
  inbox.IMAPName = "INBOX";
  inbox.DisplayName = "INBOX";
  inbox.Role = models::folder_role::kInbox;
  models::MailMessage m;
  m.UID = DoveadmNumber(fetched, "uid");
  m.ID = models::ids::MessageID(inbox.ID, m.UID);
  m.AccountID = inbox.AccountID;
  m.FolderID = inbox.ID;
  m.FolderRole = inbox.Role;
  m.Subject = subject;
  m.Date = Time::FromUnix(1741000000);
  auto store = peers.data().OpenStore();
  EXPECT_TRUE(store != nullptr && m.UID > 0);
  if (store == nullptr) return m;
  EXPECT_TRUE(store->UpsertFolders({inbox}).has_value());
  EXPECT_TRUE(store->SetFolderUIDValidity(inbox.ID, DoveadmNumber(status, "uidvalidity")).has_value());
  EXPECT_TRUE(store->UpsertMessages({m}).has_value());
  return m;
}

// The read and star marks go to the server in the background after the
// reply. A client that ends its input right away must not lose them: the
// program finishes that work before it exits.
TEST(EngineTools, FlagMarksReachTheServerWhenTheClientLeavesAtOnce) {
  const std::string user = "flags@example.test";
  MailPeers peers(user, "pw-flags");
  ASSERT_TRUE(peers.Deliver("INBOX", PlainMail("First", "Bob <bob@example.test>", "one", 1)));
  ASSERT_TRUE(peers.Deliver("INBOX", PlainMail("Second", "Bob <bob@example.test>", "two", 2)));
  const auto first = StoreServerMessage(peers, user, "First");
  const auto second = StoreServerMessage(peers, user, "Second");
  ASSERT_EQ(peers.ServerFlags("First").find("\\Seen"), std::string::npos);

  McpProgram mcp(peers.env());
  EXPECT_EQ(mcp.Tool("mark_messages", R"({"action":"read","message_ids":[")" + first.ID + R"("]})"),
            "{\n  \"action\": \"read\",\n  \"updated_count\": 1\n}");
  EXPECT_EQ(mcp.Tool("mark_messages", R"({"action":"star","message_id":")" + second.ID + R"("})"),
            "{\n  \"action\": \"star\",\n  \"updated_count\": 1\n}");
  EXPECT_EQ(mcp.Finish(60s), 0);
  EXPECT_NE(peers.ServerFlags("First").find("\\Seen"), std::string::npos) << peers.ServerFlags("First");
  EXPECT_NE(peers.ServerFlags("Second").find("\\Flagged"), std::string::npos) << peers.ServerFlags("Second");
  EXPECT_EQ(peers.ServerFlags("Second").find("\\Seen"), std::string::npos) << peers.ServerFlags("Second");

  // And in the store, at once.
  auto store = peers.data().OpenStore();
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->FetchMessageDetail(first.ID).value()->IsRead);
  EXPECT_TRUE(store->FetchMessageDetail(second.ID).value()->IsStarred);
}


// The desktop program adds an account (its row and its password) while the
// server runs: the server's next synchronisation signs in with it, without
// a restart, since the vault is read again when its file changed.
TEST(EngineTools, SynchronisesAnAccountTheDesktopAddedMeanwhile) {
  const std::string user = "later@example.test";
  MailPeers peers(user, "pw-later", /*store_account=*/false);
  McpProgram mcp(peers.env());
  EXPECT_EQ(mcp.Tool("list_accounts"), "[]");

  peers.StoreAccount();
  ASSERT_TRUE(peers.Deliver("INBOX", PlainMail("Hello", "Bob <bob@example.test>", "hi", 1)));
  ASSERT_TRUE(peers.Deliver("INBOX", PlainMail("Again", "Bob <bob@example.test>", "hi again", 2)));
  EXPECT_EQ(mcp.Tool("sync_accounts", R"({"account_email":"later@example.test"})"),
            "{\n  \"new_messages\": 2,\n  \"synced_account\": \"later@example.test\"\n}");
  EXPECT_EQ(mcp.Tool("sync_accounts"), "{\n  \"new_messages\": 0\n}");
  auto listed = ParseJson(mcp.Tool("list_messages"));
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 2u);
  EXPECT_EQ(mcp.Finish(), 0);
}

// A failing synchronisation answers only the engine's error.
TEST(EngineTools, SyncFailureIsTheToolResult) {
  const std::string user = "wrongpw@example.test";
  MailPeers peers(user, "right-password");
  {
    auto vault = security::NewVault(peers.data().path());
    ASSERT_TRUE(vault.has_value());
    ASSERT_TRUE((*vault)->SavePassword(peers.account().ID, "wrong-password").has_value());
  }
  McpProgram mcp(peers.env());
  const std::string one = mcp.Tool("sync_accounts", R"({"account_email":"acc-1"})");
  EXPECT_TRUE(one.starts_with("ERROR: ")) << one;
  const std::string all = mcp.Tool("sync_accounts");
  EXPECT_TRUE(all.starts_with("ERROR: ")) << all;
  EXPECT_EQ(mcp.Finish(), 0);
}

}  // namespace
}  // namespace corvane::mcp::testing
