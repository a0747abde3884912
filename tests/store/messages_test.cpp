/*
 * Checks how messages and their attachments are written, merged, changed and removed, on a fixture
 * with one account and three folders. Data goes in through UpsertMessages and comes back through
 * the store's fetch methods, or through separate SQLite connections that see only what was
 * committed. Upserts of a known ID merge into the existing row, and a message from the server can
 * take the place of a local placeholder with the same Message-ID header. Other tests make a batch
 * or a multi-step change fail partway and require the database to look as it did before.
 */
#include <gtest/gtest.h>

#include <functional>

#include "store/errors.h"
#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using models::MailAttachment;
using models::MailMessage;
using testing::Account;
using testing::Folder;
using testing::Message;
using testing::RawFile;

class Messages : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function only; without this check the
    // next lines would use a store that may not exist.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store->UpsertAccount(Account("a1")));
    // The account goes in first because folders refer to it by foreign key.
    ASSERT_TRUE(store->UpsertFolders({inbox, archive, trash}));
  }
  models::MailFolder inbox = Folder("a1", "INBOX");
  models::MailFolder archive = Folder("a1", "Archive", "archive");
  models::MailFolder trash = Folder("a1", "Trash", "trash");
};

// Leaves ID empty, so the store forms it from the message ID and the file name, as in
// "a1::INBOX::1::doc.pdf". Size 0 leaves the size to be taken from the bytes.
MailAttachment File(const std::string& name, const std::string& bytes, int64_t size = 0) {
  MailAttachment a;
  a.Filename = name;
  a.MIMEType = "application/octet-stream";
  a.RawData = bytes;
  a.Size = size;
  return a;
}

// The merge-relevant columns of every row, one line per row in id order.
std::vector<std::string> Rows(const std::string& db_path) {
  // A connection of its own, so the rows show what the store has committed.
  auto db = sqlite::Database::Open(db_path);
  EXPECT_TRUE(db);
  // In SQL, joining NULL with || gives NULL, so one NULL column would wipe out the whole line; a
  // full line also proves that these columns hold values.
  auto stmt = db->Prepare(
      "SELECT id || ' uid=' || uid || ' folder=' || folder_id || ' subj=' || subject || ' snip=' || snippet ||"
      " ' label=' || label || ' note=' || note || ' snooze=' || snooze_until || ' read=' || is_read ||"
      " ' star=' || is_starred || ' loaded=' || is_body_loaded || ' text=' || text_body || ' html=' || html_body ||"
      " ' size=' || size || ' att=' || has_attachments || ' mid=' || message_id_header || ' from=' || from_address ||"
      " ' to=' || to_json || ' files=' || (SELECT COUNT(*) FROM attachments a WHERE a.message_id = m.id)"
      " FROM messages m ORDER BY id");
  EXPECT_TRUE(stmt);
  // A failing step ends the loop like the end of the rows; the list is then too short and the
  // caller's comparison fails.
  std::vector<std::string> rows;
  while (stmt && stmt->Step().value_or(false)) rows.push_back(stmt->Text(0));
  return rows;
}

// Placeholder replacement and the column-wise merge of an existing row: each
// case stores `before`, upserts `incoming` and compares every row.
TEST_F(Messages, PlaceholderReplacementAndMerge) {
  // The placeholder has UID 0 and a "::local-" ID. Every local field is filled, so the expected
  // rows can tell what moves to the server copy from what is dropped.
  auto placeholder = Message(inbox, 0, inbox.ID + "::local-aaaa0001");
  placeholder.MessageIDHeader = "<m1@example.org>";
  placeholder.Label = "Follow up";
  placeholder.Note = "call back";
  placeholder.SnoozeUntil = Time::FromUnix(1800000000);
  placeholder.IsRead = true;
  placeholder.IsStarred = true;
  placeholder.Attachments = {File("old.txt", "old")};
  placeholder.Snippet = "p";

  auto server = Message(inbox, 42);
  server.MessageIDHeader = "<m1@example.org>";
  server.Snippet = "s";

  auto loaded = Message(inbox, 42);
  loaded.MessageIDHeader = "<m1@example.org>";
  loaded.Snippet = "full snippet";
  loaded.TextBody = "text";
  loaded.HTMLBody = "<p>html</p>";
  loaded.IsBodyLoaded = true;
  loaded.HasAttachments = true;
  loaded.Size = 5000;
  loaded.Label = "L";
  loaded.Note = "N";
  loaded.SnoozeUntil = Time::FromUnix(1700000500);

  // Being a copy, it keeps the ID of `loaded` and therefore meets the same row.
  auto headers_only = loaded;  // a later header synchronisation of the same message
  headers_only.Subject = "new subject";
  headers_only.Date = Time::FromUnix(1700009999);
  headers_only.FolderID = archive.ID;
  headers_only.FolderRole = archive.Role;
  headers_only.To = std::vector<models::EmailAddress>{{"To", "to@example.org"}};
  headers_only.IsRead = true;
  headers_only.IsStarred = true;
  headers_only.Snippet = "";
  headers_only.TextBody = "";
  headers_only.HTMLBody = "";
  // This flag decides how the empty bodies are read: here they mean "not fetched" and must not
  // erase stored text, while in `reloaded` below the flag stays true and the empty HTML part is a
  // real result.
  headers_only.IsBodyLoaded = false;
  headers_only.HasAttachments = false;
  // Smaller than the stored 5000, which must win.
  headers_only.Size = 100;
  headers_only.Label = "";
  headers_only.Note = "";
  headers_only.SnoozeUntil = std::nullopt;
  // UID 0 means no server number is known, so the stored 42 stays.
  headers_only.UID = 0;
  headers_only.MessageIDHeader = "<changed@example.org>";
  headers_only.From = {"Other", "other@example.org"};

  auto own_label = server;
  own_label.Label = "Mine";

  auto blank_mid = server;
  // Both sides get the same blank text, so a plain comparison of the headers would match them and
  // wrongly replace the placeholder.
  blank_mid.MessageIDHeader = " \t\xc2\xa0";  // no-break space too
  auto blank_placeholder = placeholder;
  blank_placeholder.MessageIDHeader = " \t\xc2\xa0";

  auto uid0 = server;
  // The ID was formed earlier and still ends in "::42", so the expected row has that ID together
  // with uid=0.
  uid0.UID = 0;

  auto other_folder = placeholder;
  // Only the folder column moves; the ID still starts with "a1::INBOX". The placeholder must be
  // matched by folder column, not by ID prefix.
  other_folder.FolderID = archive.ID;

  auto reloaded = loaded;  // a body load that found no HTML part
  reloaded.TextBody = "text v2";
  reloaded.HTMLBody = "";

  // Rows are compared in ID order, and "4" sorts before "l", so where both rows remain the server
  // row comes first.
  const std::string ph = inbox.ID + "::local-aaaa0001";
  const std::string sv = inbox.ID + "::42";
  const std::string rest = " from=sender@example.org to=[]";
  struct Case {
    const char* name;
    std::vector<MailMessage> before;
    MailMessage incoming;
    std::vector<std::string> rows;
  };
  // In the first case label, note and snooze pass from the placeholder to the server row, but read
  // and star end at 0 although the placeholder had both, and files=0 shows that old.txt was not
  // carried over.
  const Case cases[] = {
      {"server copy replaces the placeholder and takes its label, note and snooze, not its marks",
       {placeholder}, server,
       {sv + " uid=42 folder=a1::INBOX subj=subject " + sv + " snip=s label=Follow up note=call back"
             " snooze=1800000000 read=0 star=0 loaded=0 text= html= size=0 att=0 mid=<m1@example.org>" + rest +
             " files=0"}},
      {"its own label wins", {placeholder}, own_label,
       {sv + " uid=42 folder=a1::INBOX subj=subject " + sv + " snip=s label=Mine note=call back"
             " snooze=1800000000 read=0 star=0 loaded=0 text= html= size=0 att=0 mid=<m1@example.org>" + rest +
             " files=0"}},
      {"blank Message-ID replaces nothing", {blank_placeholder}, blank_mid,
       {sv + " uid=42 folder=a1::INBOX subj=subject " + sv + " snip=s label= note= snooze=0 read=0 star=0"
             " loaded=0 text= html= size=0 att=0 mid= \t\xc2\xa0" + rest + " files=0",
        ph + " uid=0 folder=a1::INBOX subj=subject " + ph + " snip=p label=Follow up note=call back"
             " snooze=1800000000 read=1 star=1 loaded=0 text= html= size=0 att=1 mid= \t\xc2\xa0" + rest + " files=1"}},
      {"UID 0 replaces nothing", {placeholder}, uid0,
       {sv + " uid=0 folder=a1::INBOX subj=subject " + sv + " snip=s label= note= snooze=0 read=0 star=0"
             " loaded=0 text= html= size=0 att=0 mid=<m1@example.org>" + rest + " files=0",
        ph + " uid=0 folder=a1::INBOX subj=subject " + ph + " snip=p label=Follow up note=call back"
             " snooze=1800000000 read=1 star=1 loaded=0 text= html= size=0 att=1 mid=<m1@example.org>" + rest +
             " files=1"}},
      {"a placeholder of another folder stays", {other_folder}, server,
       {sv + " uid=42 folder=a1::INBOX subj=subject " + sv + " snip=s label= note= snooze=0 read=0 star=0"
             " loaded=0 text= html= size=0 att=0 mid=<m1@example.org>" + rest + " files=0",
        ph + " uid=0 folder=a1::Archive subj=subject " + ph + " snip=p label=Follow up note=call back"
             " snooze=1800000000 read=1 star=1 loaded=0 text= html= size=0 att=1 mid=<m1@example.org>" + rest +
             " files=1"}},
      {"a header-only upsert keeps body, snippet, local fields, UID, larger size and first headers", {loaded},
       headers_only,
       {sv + " uid=42 folder=a1::Archive subj=new subject snip=full snippet label=L note=N snooze=1700000500"
             " read=1 star=1 loaded=1 text=text html=<p>html</p> size=5000 att=1 mid=<m1@example.org>"
             " from=sender@example.org to=[{\"name\":\"To\",\"address\":\"to@example.org\"}] files=0"}},
      {"a loaded body replaces both bodies, also by empty text", {loaded}, reloaded,
       {sv + " uid=42 folder=a1::INBOX subj=subject " + sv + " snip=full snippet label=L note=N"
             " snooze=1700000500 read=0 star=0 loaded=1 text=text v2 html= size=5000 att=1 mid=<m1@example.org>" +
             rest + " files=0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawFile raw(store->DBPath());
    raw.Exec("DELETE FROM messages");
    // Stored by a call of its own, so the incoming message meets a row that is already committed.
    ASSERT_TRUE(store->UpsertMessages(c.before));
    auto done = store->UpsertMessages({c.incoming});
    ASSERT_TRUE(done) << done.error().Text();
    EXPECT_EQ(Rows(store->DBPath()), c.rows);
  }
}

TEST_F(Messages, RowRoundTrip) {
  auto m = Message(inbox, 7);
  m.MessageIDHeader = "<a@b>";
  m.InReplyTo = "<p@b>";
  m.References = "<r@b> <p@b>";
  m.To = std::vector<models::EmailAddress>{{"Ann <&>", "ann@example.org"}, {"", "bo@example.org"}};
  m.Cc = std::vector<models::EmailAddress>{};
  m.Bcc = {{"Hidden", "h@example.org"}};
  // The fraction is cut, not rounded: 0.999 seconds past 1700000000 still reads back as
  // 1700000000.
  m.Date = Time::FromUnix(1700000000, 999000000);
  m.TextBody = "body";
  m.HTMLBody = "<b>body</b>";
  m.IsBodyLoaded = true;
  m.Size = 1234;
  m.Label = "work";
  m.Note = "备注";
  m.SnoozeUntil = Time::FromUnix(1800000000);
  ASSERT_TRUE(store->UpsertMessages({m}));

  auto expected = m;
  expected.Date = Time::FromUnix(1700000000);  // whole seconds, local zone
  EXPECT_EQ(Detail(m.ID), expected);
  RawFile raw(store->DBPath());
  EXPECT_EQ(raw.Scalar("SELECT to_json FROM messages"),
            R"([{"name":"Ann \u003c\u0026\u003e","address":"ann@example.org"},{"name":"","address":"bo@example.org"}])");

  // Lists never filled are written as empty lists.
  auto bare = Message(inbox, 8);
  ASSERT_TRUE(store->UpsertMessages({bare}));
  EXPECT_EQ(raw.Scalar("SELECT to_json || cc_json || bcc_json FROM messages WHERE uid = 8"), "[][][]");
  auto read_back = Detail(bare.ID);
  // Unset and empty lists are both stored as "[]", so a list that went in unset comes back as an
  // empty one.
  EXPECT_EQ(read_back.To, std::vector<models::EmailAddress>{});
  EXPECT_EQ(read_back.Cc, std::vector<models::EmailAddress>{});
}

// Recipient columns written by another program or damaged on disk read as
// empty lists; the rest of the row is still there.
TEST_F(Messages, UndecodableRecipientColumnsReadAsEmpty) {
  auto m = Message(inbox, 7);
  m.To = std::vector<models::EmailAddress>{{"Ann", "ann@example.org"}};
  ASSERT_TRUE(store->UpsertMessages({m}));
  RawFile raw(store->DBPath());
  // Covers text that is no JSON, JSON that is no array, arrays with unusable elements, and empty
  // text.
  const char* bad[] = {"not json", "{\"name\":\"x\"}", "[{\"name\":5}]", "null", "[1,2]", ""};
  for (const char* value : bad) {
    SCOPED_TRACE(value);
    auto db = sqlite::Database::Open(store->DBPath());
    ASSERT_TRUE(db);
    // Lets this second connection wait up to five seconds for a lock instead of failing at once
    // with a busy error.
    ASSERT_TRUE(db->Run("PRAGMA busy_timeout = 5000"));
    ASSERT_TRUE(db->Run("UPDATE messages SET to_json = ?, cc_json = ?, bcc_json = ?", value, value, value));
    auto got = Detail(m.ID);
    EXPECT_EQ(got.To, std::vector<models::EmailAddress>{});
    EXPECT_EQ(got.Cc, std::vector<models::EmailAddress>{});
    EXPECT_TRUE(got.Bcc.empty());
    EXPECT_EQ(got.Subject, m.Subject);
  }
}

TEST_F(Messages, AttachmentsMergeByIdentifier) {
  auto m = Message(inbox, 1);
  // The declared size 2 disagrees with the 3 bytes of "PNG"; the stored size must follow the
  // bytes.
  MailAttachment inline_image = File("logo.png", "PNG", 2);
  inline_image.ID = m.ID + "::att-1";
  inline_image.IsInline = true;
  inline_image.ContentID = "logo";
  MailAttachment from_b64 = File("doc.pdf", "");
  from_b64.DataB64 = "JVBERi0=";  // "%PDF-"
  // With no bytes to measure, an attachment like this still gets a row, under an ID made from its
  // name.
  MailAttachment no_bytes = File("big.zip", "", 900);
  // The two same.txt entries form the same ID, so five attachments become four rows, and the later
  // bytes "second!" (7) replace "first" (5).
  m.Attachments = {inline_image, from_b64, no_bytes, File("same.txt", "first"), File("same.txt", "second!")};
  ASSERT_TRUE(store->UpsertMessages({m}));

  auto got = Detail(m.ID);
  EXPECT_TRUE(got.HasAttachments);
  // Keyed by ID so that the checks do not depend on the order in which attachments come back.
  std::map<std::string, MailAttachment> by_id;
  for (const auto& a : got.Attachments) by_id[a.ID] = a;
  ASSERT_EQ(by_id.size(), 4u);
  EXPECT_EQ(by_id[m.ID + "::att-1"].RawData, "PNG");
  EXPECT_EQ(by_id[m.ID + "::att-1"].Size, 3);
  EXPECT_EQ(by_id[m.ID + "::att-1"].DataB64, "UE5H");  // inline with bytes only
  EXPECT_EQ(by_id[m.ID + "::doc.pdf"].RawData, "%PDF-");
  // Bytes are present here, but a message detail repeats them as Base64 for inline parts only.
  EXPECT_EQ(by_id[m.ID + "::doc.pdf"].DataB64, "");
  EXPECT_EQ(by_id[m.ID + "::big.zip"].RawData, "");
  EXPECT_EQ(by_id[m.ID + "::same.txt"].RawData, "second!");
  EXPECT_EQ(by_id[m.ID + "::same.txt"].Size, 7);

  // A later copy without bytes and with a smaller size keeps both; its other
  // fields do not replace the first ones.
  auto again = m;
  MailAttachment changed = File("renamed.txt", "", 1);
  // The explicit ID leads to the existing same.txt row although the file name differs.
  changed.ID = m.ID + "::same.txt";
  changed.MIMEType = "text/plain";
  again.Attachments = {changed};
  ASSERT_TRUE(store->UpsertMessages({again}));
  auto bytes = store->FetchAttachmentBytes(m.ID + "::same.txt");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->RawData, "second!");
  EXPECT_EQ(bytes->Size, 7);
  EXPECT_EQ(bytes->Filename, "same.txt");
  EXPECT_EQ(bytes->MIMEType, "application/octet-stream");
  EXPECT_EQ(bytes->DataB64, "c2Vjb25kIQ==");  // always, inline or not

  auto missing = store->FetchAttachmentBytes("nope");
  ASSERT_FALSE(missing);
  // The two lookups report a missing row differently: attachment bytes fail with ErrNoRows, while
  // the message detail below succeeds and holds no value.
  EXPECT_TRUE(missing.error().Is(ErrNoRows()));
  auto none = store->FetchMessageDetail("nope");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

// A fault anywhere in a batch leaves nothing of it, also not the removal of
// a placeholder that an earlier message of the batch replaced.
TEST_F(Messages, FailingBatchWritesNothing) {
  auto placeholder = Message(inbox, 0, inbox.ID + "::local-0000beef");
  placeholder.MessageIDHeader = "<p@x>";
  ASSERT_TRUE(store->UpsertMessages({placeholder}));
  // Placed first in both batches, so the placeholder is already removed when the fault comes and
  // only a rollback can bring it back.
  auto replaces = Message(inbox, 10);
  replaces.MessageIDHeader = "<p@x>";
  auto ghost = Message(inbox, 11);
  // No accounts row has this ID, so SQLite refuses the insert by the foreign key.
  ghost.AccountID = "no-such-account";
  auto bad_b64 = Message(inbox, 12);
  MailAttachment broken = File("x.bin", "");
  // "!" is outside the Base64 alphabet, so the store has to fail by its own decoding, not by a
  // database error.
  broken.DataB64 = "QUJD!!!=";
  bad_b64.Attachments = {broken};

  struct Case {
    const char* name;
    std::vector<MailMessage> batch;
    std::string error_start;  // SQLite's own errors come unchanged
  };
  const Case cases[] = {
      {"foreign key in the middle", {replaces, ghost, Message(inbox, 13)}, "FOREIGN KEY constraint failed"},
      {"Base64 that does not decode", {replaces, bad_b64, Message(inbox, 13)}, "attachment a1::INBOX::12::x.bin: Base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = store->UpsertMessages(c.batch);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().Text().substr(0, c.error_start.size()), c.error_start) << done.error().Text();
    RawFile raw(store->DBPath());
    // With one row left, group_concat gives exactly that ID; a second row would add a comma and
    // more text.
    EXPECT_EQ(raw.Scalar("SELECT group_concat(id) FROM messages"), placeholder.ID);
    EXPECT_EQ(raw.Count("attachments"), 0);
  }
  // The store keeps its write statements between batches: after the failures
  // they write as before.
  ASSERT_TRUE(store->UpsertMessages({replaces, Message(inbox, 13)}));
  RawFile raw(store->DBPath());
  // The inner ORDER BY feeds the IDs in a fixed order, "::10" before "::13".
  EXPECT_EQ(raw.Scalar("SELECT group_concat(id, ' ') FROM (SELECT id FROM messages ORDER BY id)"),
            replaces.ID + " " + Message(inbox, 13).ID);
}

TEST_F(Messages, SingleFieldChanges) {
  auto m = Message(inbox, 5);
  m.Label = "L";
  m.Note = "N";
  m.SnoozeUntil = Time::FromUnix(1800000000);
  ASSERT_TRUE(store->UpsertMessages({m}));

  ASSERT_TRUE(store->UpdateMessageRead(m.ID, true));
  ASSERT_TRUE(store->UpdateMessageStarred(m.ID, true));
  EXPECT_TRUE(Detail(m.ID).IsRead);
  EXPECT_TRUE(Detail(m.ID).IsStarred);
  // An unknown ID changes no row, and that is not an error.
  ASSERT_TRUE(store->UpdateMessageRead("nope", true));

  struct Case {
    const char* name;
    // nullopt leaves a field as it is; a value is written even when it is empty or 0, which is how
    // a field gets cleared.
    std::optional<std::string> label, note;
    std::optional<int64_t> snooze;
    std::string want_label, want_note;
    bool want_snooze;
  };
  const Case cases[] = {
      {"only a snooze of 0 clears the snooze", std::nullopt, std::nullopt, 0, "L", "N", false},
      {"empty label clears it", std::string(), std::nullopt, std::nullopt, "", "N", false},
      {"all three", std::string("L2"), std::string("N2"), 1900000000, "L2", "N2", true},
  };
  // The cases build on each other without a reset: the second still finds the snooze cleared by
  // the first, and the third sets all three fields again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store->UpdateMessageMeta(m.ID, c.label, c.note, c.snooze));
    auto got = Detail(m.ID);
    EXPECT_EQ(got.Label, c.want_label);
    EXPECT_EQ(got.Note, c.want_note);
    EXPECT_EQ(got.SnoozeUntil.has_value(), c.want_snooze);
  }

  ASSERT_TRUE(store->MoveMessageFolder(m.ID, archive.ID, archive.Role));
  auto moved = Detail(m.ID);
  EXPECT_EQ(moved.FolderID, archive.ID);
  EXPECT_EQ(moved.FolderRole, "archive");
  // An IMAP UID is valid only within its folder, so the move resets it to 0. The message ID does
  // not change, which is why Detail still finds the row by m.ID.
  EXPECT_EQ(moved.UID, 0u);
  EXPECT_EQ(moved.Label, "L2");

  m.Attachments = {File("a", "b")};
  // Writes the message again with an attachment, so that the hard delete has a row in both tables
  // to remove.
  ASSERT_TRUE(store->UpsertMessages({m}));
  ASSERT_TRUE(store->DeleteMessageHard(m.ID));
  RawFile raw(store->DBPath());
  EXPECT_EQ(raw.Count("messages"), 0);
  EXPECT_EQ(raw.Count("attachments"), 0);
}

TEST_F(Messages, MarkAllReadAndEmptyTrash) {
  ASSERT_TRUE(store->UpsertAccount(Account("a2")));
  auto inbox2 = Folder("a2", "INBOX");
  auto trash2 = Folder("a2", "Trash", "trash");
  auto junk = Folder("a1", "Junk", "junk");
  ASSERT_TRUE(store->UpsertFolders({inbox2, trash2, junk}));
  // Seven unread messages in two accounts; the "::local-" one has UID 0 and so has no counterpart
  // on the server.
  auto base = [&] {
    return std::vector<MailMessage>{Message(inbox, 1), Message(inbox, 0, inbox.ID + "::local-11111111"),
                                    Message(archive, 2), Message(trash, 3), Message(junk, 4), Message(inbox2, 5),
                                    Message(trash2, 6)};
  };
  struct Case {
    const char* view;
    const char* account;
    const char* folder;
    // The two expectations differ by the local message: the unread view fetches 6 messages that
    // have a UID but marks 7 rows, and the unified inbox fetches 2 but marks 3.
    std::vector<std::string> server_unread;  // FetchUnreadForMarkAllRead
    int64_t marked;                          // MarkAllRead
  };
  const Case cases[] = {
      {"unread", "", "", {"a1::Archive::2", "a1::INBOX::1", "a1::Junk::4", "a1::Trash::3", "a2::INBOX::5", "a2::Trash::6"}, 7},
      {"unifiedInbox", "", "", {"a1::INBOX::1", "a2::INBOX::5"}, 3},
      {"inbox", "a2", "", {"a2::INBOX::5"}, 1},
      {"folder", "a1", "a1::INBOX", {"a1::INBOX::1"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    RawFile raw(store->DBPath());
    raw.Exec("DELETE FROM messages");
    ASSERT_TRUE(store->UpsertMessages(base()));
    // Has to run before MarkAllRead, after which the view would have no unread messages to return.
    auto unread = store->FetchUnreadForMarkAllRead(c.view, c.account, c.folder);
    ASSERT_TRUE(unread);
    std::vector<std::string> ids;
    for (const auto& m : *unread) {
      ids.push_back(m.ID);
      EXPECT_GT(m.UID, 0u);
      EXPECT_FALSE(m.FolderRole.empty());
    }
    // The fetch order is not part of this check.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.server_unread);
    auto marked = store->MarkAllRead(c.view, c.account, c.folder);
    ASSERT_TRUE(marked);
    EXPECT_EQ(*marked, c.marked);
  }

  RawFile raw(store->DBPath());
  raw.Exec("DELETE FROM messages");
  ASSERT_TRUE(store->UpsertMessages(base()));
  auto one = store->EmptyTrash("a2");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, 1);
  // An empty account means all accounts. The trash of a2 is already gone, so the 2 are the Trash
  // and Junk messages of a1, and 7 - 1 - 2 leaves the 4 counted below.
  auto all = store->EmptyTrash("");
  ASSERT_TRUE(all);
  EXPECT_EQ(*all, 2);
  EXPECT_EQ(raw.Count("messages"), 4);
}

}  // namespace
}  // namespace corvane::store

namespace corvane::store {
namespace {

// A trigger that refuses the last statement of an operation: every earlier
// statement of it must be undone too.
TEST_F(Messages, MultiStatementChangesAreAllOrNothing) {
  auto m = Message(inbox, 5);
  m.Label = "L";
  m.Note = "N";
  ASSERT_TRUE(store->UpsertMessages({m}));
  RawFile raw(store->DBPath());
  struct Case {
    const char* name;
    const char* trigger;
    // Held as a function because the change must run after its trigger has been created.
    std::function<Status()> run;
    std::string unchanged_sql;
    std::string want;
  };
  // The first trigger fires only on the snooze column, so "L/N" shows that no new label or note
  // survived the refusal. The second blocks the folder row, and the message in that folder must
  // still be counted.
  const Case cases[] = {
      {"meta: snooze refused",
       "CREATE TRIGGER refuse BEFORE UPDATE OF snooze_until ON messages BEGIN SELECT RAISE(ABORT, 'refused'); END",
       [&] { return store->UpdateMessageMeta(m.ID, std::string("L2"), std::string("N2"), 1900000000); },
       "SELECT label || '/' || note FROM messages", "L/N"},
      {"delete folder: folder row refused",
       "CREATE TRIGGER refuse BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'refused'); END",
       [&] { return store->DeleteFolder(inbox.ID); }, "SELECT COUNT(*) FROM messages", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Created on a second connection; SQLite makes the store's connection notice the changed
    // schema before its next statement runs.
    raw.Exec(c.trigger);
    auto done = c.run();
    ASSERT_FALSE(done);
    // RAISE(ABORT) undoes only the statement that hit the trigger and leaves the transaction open,
    // so undoing the earlier statements is up to the store. The trigger's message arrives
    // unchanged.
    EXPECT_EQ(done.error().Text(), "refused");
    EXPECT_EQ(raw.Scalar(c.unchanged_sql), c.want);
    // Both cases name their trigger "refuse", so the next one could not be created while this one
    // exists.
    raw.Exec("DROP TRIGGER refuse");
  }
}

}  // namespace
}  // namespace corvane::store
