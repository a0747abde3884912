/*
 * Checks the per-folder records the store keeps for syncing: the stored UIDVALIDITY, which rows
 * count as server messages, and how a server listing and its flags are applied. Each test starts
 * from one account with an INBOX, writes rows through the store and asks the store for the result.
 * Where that interface can't show a row or produce a state, a RawFile on the same database path
 * reads or alters the tables directly.
 */
#include <gtest/gtest.h>

#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using testing::Account;
using testing::Folder;
using testing::Message;
using testing::RawFile;

class Bookkeeping : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // lines below would use a store that may not be open.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store->UpsertAccount(Account("a1")));
    ASSERT_TRUE(store->UpsertFolders({inbox}));
  }
  // Initialised with the fixture object, so it is ready before SetUp hands it to UpsertFolders.
  models::MailFolder inbox = Folder("a1", "INBOX");
};

TEST_F(Bookkeeping, UIDValidity) {
  // The fallback 99 stands for an error, so getting 0 proves that the read succeeded and found no
  // value.
  EXPECT_EQ(store->GetFolderUIDValidity(inbox.ID).value_or(99), 0u);
  EXPECT_EQ(store->GetFolderUIDValidity("a1::Nope").value_or(99), 0u);
  // Setting the value of an unknown folder reports success but creates nothing: the read after it
  // still answers 0.
  ASSERT_TRUE(store->SetFolderUIDValidity("a1::Nope", 5));
  EXPECT_EQ(store->GetFolderUIDValidity("a1::Nope").value_or(99), 0u);
  // The largest uint32_t; a trip through a signed 32-bit value would not bring it back unchanged.
  ASSERT_TRUE(store->SetFolderUIDValidity(inbox.ID, 4294967295u));
  EXPECT_EQ(store->GetFolderUIDValidity(inbox.ID).value_or(0), 4294967295u);
}

// 0 would make the engine adopt the server's value and merge mail of the old
// UIDVALIDITY into the new; a broken database must say so instead.
TEST_F(Bookkeeping, UIDValidityReadFailureIsAnError) {
  RawFile raw(store->DBPath());
  // The file stays open and readable, so only the look-up itself can fail.
  raw.Exec("ALTER TABLE folders RENAME TO folders_gone");
  auto v = store->GetFolderUIDValidity(inbox.ID);
  ASSERT_FALSE(v.has_value());
  EXPECT_NE(v.error().Text().find("no such table"), std::string::npos) << v.error().Text();
}

TEST_F(Bookkeeping, ResetForgetsOnlyServerMessages) {
  auto with_file = Message(inbox, 7);
  with_file.Attachments.push_back({"", "", "a.pdf", "application/pdf", 3, "", false, "", "pdf"});
  // The draft and the sent copy have UID 0 and an id marker after the folder id; the reset has to
  // leave both.
  auto draft = Message(inbox, 0, inbox.ID + "::draft-1a2b3c4d");
  auto sent_copy = Message(inbox, 0, inbox.ID + "::local-5e6f7a8b");
  ASSERT_TRUE(store->UpsertMessages({with_file, Message(inbox, 8), draft, sent_copy}));
  ASSERT_TRUE(store->SetFolderUIDValidity(inbox.ID, 1));
  ASSERT_TRUE(store->ResetFolderForUIDValidityChange(inbox.ID, 2));
  EXPECT_EQ(store->GetFolderUIDValidity(inbox.ID).value_or(0), 2u);
  RawFile raw(store->DBPath());
  // Message 7 owned the only attachment, so a leftover row here would have lost its message.
  EXPECT_EQ(raw.Count("attachments"), 0);
  // The inner ORDER BY fixes the order of the joined ids; "draft-" sorts before "local-", as the
  // expected text has it.
  EXPECT_EQ(raw.Scalar("SELECT group_concat(id, ',') FROM (SELECT id FROM messages ORDER BY id)"),
            draft.ID + "," + sent_copy.ID);
}

// Which rows count as the folder's server messages, for every bookkeeping
// operation alike.
TEST_F(Bookkeeping, ServerMessagesAreMatchedByTheirOwnMarkers) {
  struct Case {
    const char* name;
    std::string folder_name;
    std::string id_suffix;  // after "<folder id>::"
    uint32_t uid;
    bool is_server;
  };
  // A marker counts only directly after the folder's own id. For the folder named
  // "Old::local-stuff" the message id ends in "::local-stuff::43", so a search for "::local-"
  // anywhere in the id would wrongly take it for a local copy. Likewise a match that ignores case
  // would drop "LOCAL-ab12cd34". A marked row stays local even with a UID.
  const Case cases[] = {
      {"plain", "INBOX", "41", 41, true},
      {"folder named Local-Archive", "Local-Archive", "42", 42, true},
      {"folder containing the local marker", "Old::local-stuff", "43", 43, true},
      {"folder containing the draft marker", "x::draft-box", "44", 44, true},
      {"upper-case marker is not ours", "INBOX", "LOCAL-ab12cd34", 45, true},
      {"sent copy with a UID", "INBOX", "local-ab12cd34", 46, false},
      {"draft with a UID", "INBOX", "draft-ab12cd34", 47, false},
      {"placeholder", "INBOX", "48", 48, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto folder = Folder("a1", c.folder_name);
    ASSERT_TRUE(store->UpsertFolders({folder}));
    auto m = Message(folder, c.uid, folder.ID + "::" + c.id_suffix);
    ASSERT_TRUE(store->UpsertMessages({m}));
    if (!c.is_server && c.uid == 48) {  // a server copy, then made a placeholder
      RawFile raw(store->DBPath());
      // Matching on the UID alone is enough, because each case deletes its folder and 48 occurs
      // once in the table.
      raw.Exec("UPDATE messages SET uid = 0 WHERE uid = 48");
    }
    std::set<uint32_t> expected;
    if (c.is_server) expected.insert(c.uid);

    EXPECT_EQ(store->ExistingUIDs(folder.ID), expected);
    // 0 is the answer for a folder without server messages, not an error.
    EXPECT_EQ(store->HighestUID(folder.ID), c.is_server ? c.uid : 0u);
    EXPECT_EQ(store->LowestUID(folder.ID), c.is_server ? c.uid : 0u);
    auto unread = store->FetchUnreadForMarkAllRead("folder", "a1", folder.ID);
    ASSERT_TRUE(unread);
    EXPECT_EQ(unread->size(), c.is_server ? 1u : 0u);
    // An empty listing is still an answer from the server, so it prunes whatever counts as a
    // server message and leaves local rows alone.
    auto pruned = store->ReconcileFolderState(folder.ID, ServerUIDListing::FromServerAnswer(std::set<uint32_t>{}), {});
    ASSERT_TRUE(pruned);
    EXPECT_EQ(*pruned, c.is_server ? 1 : 0);
    // Several cases share INBOX; a row left behind would show up in the next one's UIDs and
    // counts.
    ASSERT_TRUE(store->DeleteFolder(folder.ID));
  }
}

TEST_F(Bookkeeping, HighestAndLowest) {
  // Stored out of order, so neither the first nor the last row written is the highest or lowest.
  ASSERT_TRUE(store->UpsertMessages({Message(inbox, 9), Message(inbox, 3), Message(inbox, 5)}));
  EXPECT_EQ(store->HighestUID(inbox.ID), 9u);
  EXPECT_EQ(store->LowestUID(inbox.ID), 3u);
  EXPECT_EQ(store->ExistingUIDs(inbox.ID), (std::set<uint32_t>{3, 5, 9}));
  EXPECT_EQ(store->HighestUID("a1::Empty"), 0u);
  EXPECT_EQ(store->LowestUID("a1::Empty"), 0u);
}

TEST_F(Bookkeeping, Reconcile) {
  using Flags = std::map<uint32_t, ServerFlags>;
  struct Row {
    uint32_t uid;
    bool read;
    bool starred;
  };
  struct Case {
    const char* name;
    std::optional<std::set<uint32_t>> listing;  // nullopt: no pruning
    Flags flags;
    // Rows removed plus rows whose marks really changed. In the first case UID 6 is pruned and UID
    // 5 gets new marks, which makes 2; in the second, UID 6 already has the marks sent for it, so
    // only UID 5 counts.
    int64_t changed;
    std::vector<Row> after;
  };
  const Case cases[] = {
      {"prune and take over marks", std::set<uint32_t>{5, 7}, Flags{{5, {true, true}}}, 2,
       {{5, true, true}, {7, false, false}}},
      {"without pruning nothing goes", std::nullopt, Flags{{5, {true, false}}, {6, {false, false}}}, 1,
       {{5, true, false}, {6, false, false}, {7, false, false}}},
      {"equal marks are no change", std::set<uint32_t>{5, 6, 7}, Flags{{6, {false, false}}}, 0,
       {{5, false, false}, {6, false, false}, {7, false, false}}},
      {"flags of unknown UIDs are ignored", std::nullopt, Flags{{99, {true, true}}}, 0,
       {{5, false, false}, {6, false, false}, {7, false, false}}},
      {"a server that really lists nothing empties the folder", std::set<uint32_t>{}, Flags{}, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Deleting the folder takes the previous case's rows and marks with it, so UIDs 5 to 7 start
    // unread and unstarred again.
    ASSERT_TRUE(store->DeleteFolder(inbox.ID));
    ASSERT_TRUE(store->UpsertFolders({inbox}));
    auto row5 = Message(inbox, 5);
    // Label and note are not part of the server's flags and must survive a change of marks on the
    // same row.
    row5.Label = "keep";
    row5.Note = "note";
    auto draft = Message(inbox, 0, inbox.ID + "::draft-00c0ffee");
    ASSERT_TRUE(store->UpsertMessages({row5, Message(inbox, 6), Message(inbox, 7), draft}));

    std::optional<ServerUIDListing> listing;
    if (c.listing) listing = ServerUIDListing::FromServerAnswer(*c.listing);
    auto changed = store->ReconcileFolderState(inbox.ID, listing, c.flags);
    ASSERT_TRUE(changed) << changed.error().Text();
    EXPECT_EQ(*changed, c.changed);

    std::vector<std::string> got, want;
    // The set yields UIDs in ascending order, which is why the expected rows are listed that way.
    for (uint32_t uid : store->ExistingUIDs(inbox.ID)) {
      auto m = store->FetchMessageDetail(models::ids::MessageID(inbox.ID, uid));
      // The first test rules out a database error, the second a missing row; both must hold before
      // value() is used.
      ASSERT_TRUE(m && *m);
      got.push_back(std::to_string(uid) + (m->value().IsRead ? " read" : "") + (m->value().IsStarred ? " starred" : ""));
      if (uid == 5) {
        EXPECT_EQ(m->value().Label, "keep");
        EXPECT_EQ(m->value().Note, "note");
      }
    }
    for (const auto& r : c.after) {
      want.push_back(std::to_string(r.uid) + (r.read ? " read" : "") + (r.starred ? " starred" : ""));
    }
    EXPECT_EQ(got, want);
    // With UID 0 the draft is absent from ExistingUIDs, so it has to be fetched by its own id.
    auto kept = store->FetchMessageDetail(draft.ID);
    EXPECT_TRUE(kept && *kept) << "the draft is never touched";
  }
}

// The listing and the flags both name UID 1, but reconciling only removes or updates stored rows;
// it never inserts one.
TEST_F(Bookkeeping, ReconcileOfAnEmptyFolderChangesNothing) {
  auto changed = store->ReconcileFolderState(inbox.ID, ServerUIDListing::FromServerAnswer(std::set<uint32_t>{1}),
                                             {{1, {true, true}}});
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 0);
}

}  // namespace
}  // namespace corvane::store
