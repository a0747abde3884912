// The pure pieces of synchronisation: the folder plan, the skip rule, the
// UIDs each operation fetches, the watchers' back-off and the record
// builders.
#include <gtest/gtest.h>

#include <numeric>

#include "models/ids.h"
#include "services/sync/folder_plan.h"
#include "services/sync/push_plan.h"
#include "services/sync/idle_backoff.h"
#include "services/sync/record_builders.h"

namespace corvane::services {
namespace {

using namespace std::chrono_literals;
namespace role = models::folder_role;

// Every folder belongs to the account "acc" and its ID is derived from that and the name, so two
// calls with the same name give the same ID. Fields not set here keep their defaults.
models::MailFolder Folder(const std::string& name, const std::string& r) {
  models::MailFolder f;
  f.ID = models::ids::FolderID("acc", name);
  f.AccountID = "acc";
  f.IMAPName = name;
  f.DisplayName = name;
  f.Role = r;
  return f;
}

std::vector<std::string> Names(const std::vector<models::MailFolder>& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(f.IMAPName);
  return out;
}

// Both ends are included: Range(5, 9) has five elements, in ascending order. The size is computed
// unsigned, so `to` must not be below `from`; Range(5, 3) would ask for about four billion
// elements.
std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> v(to - from + 1);
  std::iota(v.begin(), v.end(), from);
  return v;
}

TEST(FolderPlan, InboxThenSpecialFoldersThenTheFirst80Custom) {
  // Dovecot lists INBOX last; the plan still starts with it.
  std::vector<models::MailFolder> listed = {Folder("Work", role::kCustom), Folder("Sent", role::kSent),
                                            Folder("Odd", "unknownRole"), Folder("Trash", role::kTrash),
                                            Folder("Archive", role::kArchive)};
  // With "Work" this makes 85 custom folders, five more than the plan takes.
  for (int i = 0; i < 84; ++i) listed.push_back(Folder("C" + std::to_string(i), role::kCustom));
  listed.push_back(Folder("Junk", role::kJunk));
  listed.push_back(Folder("INBOX", role::kInbox));

  auto plan = Names(BuildFolderPlan(listed));
  // 91 folders are listed; C79 to C83 fall to the cap and "Odd" to its role, which leaves 85.
  ASSERT_EQ(plan.size(), 1u + 4u + 80u);
  // The special folders appear in their listed order, and Junk comes before Work although it is
  // listed after every custom folder.
  EXPECT_EQ(std::vector<std::string>(plan.begin(), plan.begin() + 6),
            (std::vector<std::string>{"INBOX", "Sent", "Trash", "Archive", "Junk", "Work"}));
  EXPECT_EQ(plan.back(), "C78");  // Work and C0..C78 are the first 80 custom folders
  // An unknown role is left out rather than treated as custom. Had "Odd" taken one of the 80
  // places, the plan would end at C77.
  EXPECT_EQ(std::count(plan.begin(), plan.end(), "Odd"), 0);

  EXPECT_EQ(FolderWindow(role::kInbox), 500u);
  EXPECT_EQ(FolderWindow(role::kAllMail), 300u);
  EXPECT_EQ(FolderWindow(role::kSent), 300u);
  EXPECT_EQ(FolderWindow(role::kCustom), 200u);
}

TEST(FolderPlan, SkipRule) {
  struct Case {
    const char* name;
    FolderSkipInputs in;
    bool skip;
  };
  // After the role come the stored and the server's UIDVALIDITY, then UIDNEXT, EXISTS, the stored
  // count and the highest stored UID. In the first row UIDNEXT 121 is one above the highest stored
  // UID 120 and all 120 messages are stored, so a search could find nothing new. For a large
  // folder the stored count has to reach only the window: of 1,000 custom messages 200 stored are
  // enough to skip, 150 are not.
  const Case cases[] = {
      {"unchanged sent folder", {role::kSent, 7, 7, 121, 120, 120, 120}, true},
      {"inbox is always searched", {role::kInbox, 7, 7, 121, 120, 120, 120}, false},
      {"archive is always searched", {role::kArchive, 7, 7, 121, 120, 120, 120}, false},
      {"seen for the first time", {role::kSent, 0, 7, 121, 120, 120, 120}, false},
      {"server gave no UIDVALIDITY", {role::kSent, 7, 0, 121, 120, 120, 120}, false},
      {"UIDVALIDITY changed", {role::kSent, 7, 8, 121, 120, 120, 120}, false},
      {"empty on both sides", {role::kTrash, 7, 7, 1, 0, 0, 0}, true},
      {"new mail (UIDNEXT moved)", {role::kSent, 7, 7, 125, 121, 120, 120}, false},
      {"server gave no UIDNEXT", {role::kSent, 7, 7, 0, 120, 120, 120}, false},
      {"fewer stored than the server holds", {role::kSent, 7, 7, 121, 120, 119, 120}, false},
      {"window full of a large folder", {role::kCustom, 7, 7, 1001, 1000, 200, 1000}, true},
      {"window not yet full", {role::kCustom, 7, 7, 1001, 1000, 150, 1000}, false},
      // A message deleted on the server: more stored than EXISTS, UIDNEXT
      // unchanged. Skipping would hide the deletion for ever.
      {"stored outnumber EXISTS", {role::kSent, 7, 7, 121, 119, 120, 120}, false},
      {"all deleted on the server", {role::kJunk, 7, 7, 121, 0, 3, 120}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(ShouldSkipUnchangedFolderSearch(c.in), c.skip) << c.name;
}

TEST(FolderPlan, UIDsToFetch) {
  // 1,200 server messages, nothing stored: the newest 500, newest first, in
  // ten chunks of 50.
  auto inbox = NewUIDsToFetch(Range(1, 1200), {}, kInboxWindow);
  ASSERT_EQ(inbox.size(), 500u);
  EXPECT_EQ(inbox.front(), 1200u);
  EXPECT_EQ(inbox.back(), 701u);
  // Slicing keeps the order, so the first chunk holds 1200 to 1151 and the last 750 to 701.
  auto chunks = SliceUIDs(inbox, kHeaderChunk);
  ASSERT_EQ(chunks.size(), 10u);
  EXPECT_EQ(chunks[0].front(), 1200u);
  EXPECT_EQ(chunks[9].back(), 701u);

  // 1,000 on the server, the newest 250 stored: the 50 unstored among the
  // newest 300. Unsorted answers with repeats and a 0 read the same.
  std::set<uint32_t> stored;
  for (uint32_t u = 751; u <= 1000; ++u) stored.insert(u);
  std::vector<uint32_t> messy = Range(1, 1000);
  std::reverse(messy.begin(), messy.end());
  messy.push_back(0);
  // 720 lies inside the expected result, so a repeat that was kept would make the size 51.
  messy.push_back(720);
  // The window is cut before the stored UIDs are taken out: the newest 300 are 701 to 1000, and
  // removing 751 to 1000 leaves 50. Taking out the stored ones first would give 300 UIDs, 750 down
  // to 451.
  auto folder = NewUIDsToFetch(messy, stored, kSingleFolderWindow);
  ASSERT_EQ(folder.size(), 50u);
  EXPECT_EQ(folder.front(), 750u);
  EXPECT_EQ(folder.back(), 701u);

  // Older mail: stored UIDs start at 1,000, the server holds 1..2,000.
  auto older = OlderUIDsToFetch(Range(1, 2000), 1000, kOlderMessagesBatch);
  // The bound itself is excluded, so 200 UIDs below 1,000 run from 999 down to 800.
  ASSERT_EQ(older.size(), 200u);
  EXPECT_EQ(older.front(), 999u);
  EXPECT_EQ(older.back(), 800u);
  // A lowest stored UID of 0 means there is no bound, so the batch starts at the newest message.
  EXPECT_EQ(OlderUIDsToFetch(Range(1, 2000), 0, kOlderMessagesBatch).front(), 2000u);  // nothing stored
  // The lowest stored UID is also the lowest on the server, so there is nothing older to fetch.
  EXPECT_EQ(OlderUIDsToFetch(Range(5, 9), 5, kOlderMessagesBatch), std::vector<uint32_t>{});

  // Unlike the fetch lists above, this one comes back ascending.
  EXPECT_EQ(NewestUIDs(Range(1, 450), kReconcileFlagWindow), Range(251, 450));
  protocols::imap::IMAPRawMessage got;
  got.UID = 8;
  // The UIDs without an answer keep the order in which they were asked for.
  EXPECT_EQ(MissingUIDs({9, 8, 7}, {got}), (std::vector<uint32_t>{9, 7}));
}

TEST(IdleBackoffTest, DoublesToTheCeilingAndStartsAgain) {
  IdleBackoff b(10s, 300s);
  std::vector<std::chrono::milliseconds> waits;
  for (int i = 0; i < 8; ++i) waits.push_back(b.TakeWait());
  // TakeWait returns the current wait and doubles the next one; 160 s would become 320 s and is
  // held at 300 s.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{10s, 20s, 40s, 80s, 160s, 300s, 300s, 300s}));
  // Without the reset the wait would still be 300 s, because AtLeast only raises it.
  b.Reset();
  b.AtLeast(30s);  // Outlook's "not connected": the first wait is already 30 s
  EXPECT_EQ(b.TakeWait(), 30s);
  EXPECT_EQ(b.TakeWait(), 60s);
  b.AtLeast(30s);  // a floor never lowers a longer wait
  // Taking 60 s has already set the next wait to 120 s.
  EXPECT_EQ(b.current(), 120s);
}

TEST(RecordBuilders, HeaderAndWholeMessageRecords) {
  auto inbox = Folder("INBOX", role::kInbox);
  // A header block as UIDFetchHeaders returns it: no empty line after it.
  const std::string header =
      "From: =?UTF-8?B?5byg5LiJ?= <zhang@example.com>\r\n"
      "To: bob@example.com, Carol <carol@example.com>\r\n"
      "Subject: Report\r\n"
      "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
      "Message-ID: <r1@example.com>\r\n"
      "Content-Type: MULTIPART/MIXED; boundary=b";
  // The two booleans are the read and the starred state, in that order; the size is handed in, not
  // measured from the header text.
  auto h = detail::buildHeaderMessage("acc", 42, true, false, 1234, header, inbox);
  // A message ID is the folder ID followed by the UID, which is why it changes with the folder
  // unless a caller supplies its own.
  EXPECT_EQ(h.ID, "acc::INBOX::42");
  EXPECT_EQ(h.AccountID, "acc");
  EXPECT_EQ(h.FolderID, inbox.ID);
  EXPECT_EQ(h.FolderRole, role::kInbox);
  EXPECT_EQ(h.UID, 42u);
  EXPECT_EQ(h.Subject, "Report");
  // The encoded word in From is decoded before it is stored.
  EXPECT_EQ(h.From.Name, "张三");
  ASSERT_TRUE(h.To);
  EXPECT_EQ(h.To->size(), 2u);
  EXPECT_EQ(h.Date.Unix(), 1704103200);
  EXPECT_EQ(h.MessageIDHeader, "<r1@example.com>");
  EXPECT_TRUE(h.IsRead);
  EXPECT_FALSE(h.IsStarred);
  EXPECT_EQ(h.Size, 1234);
  // The upper-case MULTIPART/MIXED in the header shows that the media type is matched ignoring
  // case.
  EXPECT_TRUE(h.HasAttachments);  // named by the header block alone
  EXPECT_FALSE(h.IsBodyLoaded);
  EXPECT_TRUE(h.TextBody.empty());
  EXPECT_TRUE(h.Label.empty());

  const std::string whole =
      "From: a@example.com\r\n"
      "Subject: With file\r\n"
      "Content-Type: multipart/mixed; boundary=b\r\n"
      "\r\n"
      "--b\r\nContent-Type: text/plain\r\n\r\nHello there\r\n"
      "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n--b--\r\n";
  auto full = detail::buildFullMessage("acc", 7, false, true, 99, whole, inbox);
  EXPECT_EQ(full.ID, "acc::INBOX::7");
  EXPECT_TRUE(full.IsBodyLoaded);
  // The line break before a boundary belongs to the boundary, so the text ends without one.
  EXPECT_EQ(full.TextBody, "Hello there");
  EXPECT_TRUE(full.HasAttachments);
  ASSERT_EQ(full.Attachments.size(), 1u);
  // Attachments are numbered from 1 and their IDs extend the message's ID.
  EXPECT_EQ(full.Attachments[0].ID, "acc::INBOX::7::att-1");
  // RawData holds the bytes after base64 decoding.
  EXPECT_EQ(full.Attachments[0].RawData, "%PDF");
  // A message that keeps the identifier of an earlier folder name.
  auto kept = detail::buildFullMessageAs("acc::Old::7", "acc", 7, false, true, 99, whole, inbox);
  // The supplied ID wins for the message and its attachments, while FolderID follows the folder
  // passed in.
  EXPECT_EQ(kept.ID, "acc::Old::7");
  EXPECT_EQ(kept.FolderID, inbox.ID);
  EXPECT_EQ(kept.Attachments[0].ID, "acc::Old::7::att-1");

  EXPECT_FALSE(detail::buildFullMessage("acc", 8, false, false, 0, "Subject: x\r\n\r\nbody", inbox).HasAttachments);
  // A date counts as readable only when the header is present and parses: `whole` has none,
  // "someday" is no date, and the broken block yields no Date field.
  EXPECT_FALSE(detail::hasReadableDate(whole));
  EXPECT_TRUE(detail::hasReadableDate(header));
  EXPECT_FALSE(detail::hasReadableDate("Subject: x\r\nDate: someday\r\n\r\n"));
  EXPECT_FALSE(detail::hasReadableDate(" broken header"));
}

}  // namespace
}  // namespace corvane::services
