// Pure readers of LIST, SELECT, SEARCH and FETCH answers, and folder roles.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "protocols/imap/fetch_items.h"
#include "protocols/imap/fetch_record.h"
#include "protocols/imap/folder_role.h"
#include "protocols/imap/responses.h"

namespace corvane::protocols::imap {
namespace {

namespace fr = models::folder_role;

// A role flag decides before the name does: a folder called Archive that carries \sent becomes
// sent. Without such a flag the whole name is matched, trimmed and in either case, so "  inbox "
// is the inbox while Sent/2023 and INBOX.Drafts stay custom. Names under [Gmail]/ or [Google
// Mail]/ are matched by what follows the prefix, yet [Gmail]/Inbox stays custom.
TEST(FolderRoleTest, FlagsWinThenNames) {
  struct Row {
    const char* flags;
    const char* name;
    const char* role;
    const char* display;
  } rows[] = {
      {"\\hasnochildren \\sent", "Archive", fr::kSent, "已发送"},
      {"", "Sent Items", fr::kSent, "已发送"},
      {"", "Sent/2023", fr::kCustom, "Sent/2023"},
      {"", "Archive/2023", fr::kCustom, "Archive/2023"},
      {"", "INBOX.Drafts", fr::kCustom, "INBOX.Drafts"},
      {"", "[Google Mail]/Bin", fr::kTrash, "废纸篓"},
      {"", "[Gmail]/Sent Mail", fr::kSent, "已发送"},
      {"\\all \\hasnochildren", "[Gmail]/All Mail", fr::kAllMail, "全部邮件"},
      {"", "[Gmail]/Inbox", fr::kCustom, "[Gmail]/Inbox"},
      {"", "  inbox ", fr::kInbox, "收件箱"},
      {"", "已删除", fr::kTrash, "废纸篓"},
      {"", "Junk E-mail", fr::kJunk, "垃圾邮件"},
      {"", "SPAM", fr::kJunk, "垃圾邮件"},
      {"", "下書き", fr::kDrafts, "草稿箱"},
      {"\\junk", "Whatever", fr::kJunk, "垃圾邮件"},
      {"\\archive", "Old", fr::kArchive, "归档"},
      {"", "Projects", fr::kCustom, "Projects"},
  };
  for (const auto& r : rows) {
    auto role = ClassifyFolderRole(r.flags, r.name);
    EXPECT_EQ(role, r.role) << r.name;
    // The label depends on the role just found, so a wrong role fails here too. A custom folder
    // shows its own name unchanged.
    EXPECT_EQ(LocalizedFolderDisplay(role, r.name), r.display) << r.name;
  }
}

// Three lines end in a literal marker and take their names from literals by position. Mixed in are
// rows that must leave no folder: a \Noselect one, a second Sent, an empty name and a STATUS line.
TEST(ListResponseTest, NamesFlagsAndOrder) {
  std::vector<std::string> lines = {
      R"(* LIST (\HasNoChildren) "/" "Sent")",
      R"(* LIST (\Noselect \HasChildren) "/" "[Gmail]")",
      R"(* LIST (\HasNoChildren) "/" {11})",
      R"(* LIST (\HasNoChildren) "/" {52428800})",
      R"(* LIST (\HasNoChildren) "/" {4})",
      R"(* LIST (\HasNoChildren) "/" "Quote \"here\" and \\")",
      R"(* LIST (\HasNoChildren) NIL Plain)",
      R"(* LIST (\HasNoChildren) "/" "&XfJT0ZAB-")",
      R"(* LIST (\HasNoChildren) "/" "&ZeVnLIqe-")",
      R"(* LIST (\HasNoChildren) "/" "Sent")",
      R"(* LIST (\HasNoChildren) "/" "")",
      R"(* STATUS "x" (MESSAGES 1))",
      R"(* LIST (\HasNoChildren) "/" INBOX)",
  };
  // The second literal was too large to keep: its folder is skipped and
  // the next one still gets its own name.
  std::vector<std::string> literals = {"Odd \"name\"", "", "Work"};
  // The {52428800} line must use up the empty entry in literals. If it were skipped without doing
  // so, the {4} line would read the empty name and Work would be lost.
  auto folders = ParseListResponse("acc", lines, literals);
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> got;
  // ID and IMAPName keep the server's encoded spelling, while DisplayName and Role come from the
  // decoded name: &XfJT0ZAB- reads as 已发送 and is therefore classed as sent.
  for (const auto& f : folders) got.emplace_back(f.ID, f.IMAPName, f.DisplayName, f.Role);
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> want = {
      {"acc::Sent", "Sent", "已发送", "sent"},
      {"acc::Odd \"name\"", "Odd \"name\"", "Odd \"name\"", "custom"},
      {"acc::Work", "Work", "Work", "custom"},
      {"acc::Quote \"here\" and \\", "Quote \"here\" and \\", "Quote \"here\" and \\", "custom"},
      {"acc::Plain", "Plain", "Plain", "custom"},
      {"acc::&XfJT0ZAB-", "&XfJT0ZAB-", "已发送", "sent"},
      {"acc::&ZeVnLIqe-", "&ZeVnLIqe-", "日本語", "custom"},
      {"acc::INBOX", "INBOX", "收件箱", "inbox"},
  };
  // Comparing whole vectors also fixes the order: folders follow their LIST lines, and an INBOX
  // that the server did list stays where it was, here at the end.
  EXPECT_EQ(got, want);
  for (const auto& f : folders) EXPECT_EQ(f.AccountID, "acc");
}

TEST(ListResponseTest, InboxIsAddedFirstOnlyWhenMissing) {
  auto none = ParseListResponse("a", {R"(* LIST () "/" "Work")"}, {});
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(none[0].ID, "a::INBOX");
  EXPECT_EQ(none[0].DisplayName, "收件箱");
  EXPECT_EQ(none[1].IMAPName, "Work");
  // The check for an existing inbox ignores case. A lower-case one counts, keeps its spelling and
  // is not joined by a second INBOX.
  auto lower = ParseListResponse("a", {R"(* LIST () "/" "inbox")"}, {});
  ASSERT_EQ(lower.size(), 1u);
  EXPECT_EQ(lower[0].IMAPName, "inbox");
  EXPECT_EQ(lower[0].Role, "inbox");
}

// A value that does not fit is passed over and the search goes on: 99999999999 exceeds 32 bits, so
// UIDVALIDITY comes from the following line, whose key is in lower case. Of two good values the
// first wins, hence 12 and not 13.
TEST(SelectCountersTest, FirstFittingValue) {
  std::vector<std::string> lines = {
      "* FLAGS (\\Answered \\Seen)",
      "* 12 EXISTS",
      "* 0 RECENT",
      "* OK [UIDVALIDITY 99999999999] too big",
      "* OK [uidvalidity 1700000000] UIDs valid",
      "* OK [UIDNEXT 4242] Predicted next UID",
      "* 13 EXISTS",
  };
  EXPECT_EQ(ParseUIDValidity(lines), 1700000000u);
  EXPECT_EQ(ParseUIDNext(lines), 4242u);
  EXPECT_EQ(ParseExists(lines), 12);
  // Zero stands for a counter that the server did not send.
  EXPECT_EQ(ParseUIDNext({"* 3 EXISTS"}), 0u);
}

// Words that are not 32-bit unsigned numbers are skipped one by one, so x, 4294967296 and -1 drop
// out while 4294967295, the largest that fits, stays. The 7 belongs to an OK line and is ignored.
// Order of arrival is kept across both SEARCH lines.
TEST(SearchResponseTest, NumbersOfEverySearchLine) {
  EXPECT_EQ(ParseSearchUIDs({"* SEARCH 5 3 x 4294967295 4294967296 -1", "* OK noise 7", "* search 9 3"}),
            (std::vector<uint32_t>{5, 3, 4294967295u, 9, 3}));
  EXPECT_TRUE(ParseSearchUIDs({"* SEARCH"}).empty());
  // Nothing is sorted, merged into ranges or freed of duplicates; callers get their list back
  // exactly in the order given.
  EXPECT_EQ(FormatUIDSet({7, 3, 3, 10}), "7,3,3,10");
}

TEST(CapabilityResponseTest, WholeAtomsInLinesAndStatusCodes) {
  struct Row {
    const char* name;
    std::vector<std::string> lines;
    std::string status;
    bool uidplus;
  } rows[] = {
      {"untagged line, any case", {"* capability IMAP4rev1 UidPlus IDLE"}, "OK done", true},
      {"response code of the status", {}, "OK [CAPABILITY IMAP4rev1 UIDPLUS] Logged in", true},
      {"response code of an untagged OK", {"* OK [CAPABILITY IMAP4rev1 UIDPLUS] ready"}, "OK", true},
      {"a longer atom is another capability", {"* CAPABILITY IMAP4rev1 UIDPLUSX XUIDPLUS"}, "OK", false},
      {"the word in free text", {"* OK UIDPLUS is great"}, "OK", false},
      {"after the code closes", {"* OK [CAPABILITY IMAP4rev1] UIDPLUS"}, "OK", false},
      {"nothing announced", {"* CAPABILITY"}, "OK", false},
  };
  for (const auto& r : rows) {
    // The name must equal a whole atom inside a CAPABILITY line or a bracketed CAPABILITY code,
    // whether that code is in an untagged line or in the tagged status. UIDPLUSX, XUIDPLUS and
    // words after the closing bracket do not count.
    EXPECT_EQ(HasCapability(r.lines, r.status, "UIDPLUS"), r.uidplus) << r.name;
  }
}

// The hand-written item scanners against the patterns they stand for.
TEST(FetchItemsTest, AgreeWithTheirPatterns) {
  // The \b decides which longer names match: XUID has no word boundary before UID, but X-UID does,
  // so "X-UID 5 UID 6" gives 5.
  const RE2 uid(R"((?i)\bUID\s+(\d+))");
  const RE2 flags(R"((?i)\bFLAGS\s+\(([^)]*)\))");
  const RE2 size(R"((?i)\bRFC822\.SIZE\s+(\d+))");
  std::string unclosed_flags = "* 1 FETCH (";
  // About 7 MiB with no closing parenthesis. A scanner that looked for one afresh from every FLAGS
  // would read the remainder a million times.
  for (int i = 0; i < (1 << 20); ++i) unclosed_flags += "FLAGS (";
  const std::string lines[] = {
      // Scanning must stay linear: one pass, not one per unclosed item.
      unclosed_flags,
      "* 1 FETCH (UID 42 FLAGS (\\Seen) RFC822.SIZE 100)",
      "* 1 fetch (uid\t7 flags () rfc822.size  9 BODY[] {3}",
      "* 1 FETCH (XUID 5 UID 6)",
      "* 1 FETCH (X-UID 5 UID 6)",
      "* 1 FETCH (UIDX 5 UID x UID 8)",
      "* 1 FETCH (UID 99999999999)",
      "* 1 FETCH (FLAGS (\\Seen FLAGS (\\Flagged) x)",
      "* 1 FETCH (FLAGS \\Seen FLAGS (a b))",
      "* 1 FETCH (FLAGS (unclosed",
      "* 1 FETCH (RFC822SIZE 5 RFC822.SIZE 6)",
      "UID",
      "",
      ")",
  };
  for (const std::string& line : lines) {
    std::string want;
    auto got = FindUIDItem(line);
    // Both sides must agree on a miss as well as on a hit. The number is compared as text, so UID
    // 99999999999 is found here although it fits no 32-bit UID.
    EXPECT_EQ(RE2::PartialMatch(line, uid, &want), got.has_value()) << line.substr(0, 60);
    if (got) {
      EXPECT_EQ(*got, want) << line.substr(0, 60);
    }
    got = FindSizeItem(line);
    EXPECT_EQ(RE2::PartialMatch(line, size, &want), got.has_value()) << line.substr(0, 60);
    if (got) {
      EXPECT_EQ(*got, want) << line.substr(0, 60);
    }
    size_t pos = 0;
    got = FindFlagsItem(line, &pos);
    // The list runs to the first closing parenthesis, even over another opening one: "FLAGS (\Seen
    // FLAGS (\Flagged) x)" gives "\Seen FLAGS (\Flagged". Only the text is compared, not pos.
    EXPECT_EQ(RE2::PartialMatch(line, flags, &want), got.has_value()) << line.substr(0, 60);
    if (got) {
      EXPECT_EQ(*got, want) << line.substr(0, 60);
    }
  }
}

ResponsePiece Literal(std::string bytes, bool kept = true) {
  ResponsePiece p;
  p.kind = ResponsePiece::Kind::kLiteral;
  // The size is read before bytes is moved from. With kept false the text stays empty, as in a
  // piece the reader dropped.
  p.literal_size = bytes.size();
  p.literal_kept = kept;
  if (kept) p.text = std::move(bytes);
  return p;
}

TEST(FetchRecordTest, ItemsDepthAndLiterals) {
  {
    SCOPED_TRACE("size after the literal comes from the literal");
    FetchRecord r(false);
    r.AddLine("* 1 FETCH (UID 7 FLAGS (\\Seen \\Flagged) BODY[] {5}");
    // The parenthesis after FETCH is still open; the pair around the flags has cancelled itself
    // out.
    EXPECT_FALSE(r.Complete());
    r.AddLiteral(Literal("hello"));
    r.AddLine(" RFC822.SIZE 900)");
    EXPECT_TRUE(r.Complete());
    auto m = r.Take();
    ASSERT_TRUE(m);
    // The size is 5, the literal's length, and not the 900 that arrives after it.
    EXPECT_EQ(*m, (IMAPRawMessage{7, true, true, 5, "hello"}));
  }
  {
    SCOPED_TRACE("quoted parentheses do not count; the longest literal wins");
    FetchRecord r(false);
    // Here the size stands before the first literal, so 40 is used. The quoted string holds an
    // escaped quote; taking that for the end of the string would let the "(" after it into the
    // depth count.
    r.AddLine("* 2 FETCH (UID 8 RFC822.SIZE 40 X \"a) \\\" (b\" BODY[HEADER] {2}");
    r.AddLiteral(Literal("ab"));
    r.AddLine(" BODY[] {4}");
    r.AddLiteral(Literal("abcd"));
    r.AddLine(" BODY[TEXT] {3}");
    r.AddLiteral(Literal("xyz"));
    r.AddLine(" FLAGS ())");
    ASSERT_TRUE(r.Complete());
    auto m = r.Take();
    ASSERT_TRUE(m);
    // The four-byte literal wins over both the earlier and the later one. Flags that follow the
    // literals are still read, and an empty list leaves both marks false.
    EXPECT_EQ(*m, (IMAPRawMessage{8, false, false, 40, "abcd"}));
  }
  {
    SCOPED_TRACE("an empty header block counts only in header mode");
    for (bool header : {true, false}) {
      FetchRecord r(header);
      r.AddLine("* 3 FETCH (UID 9 FLAGS () RFC822.SIZE 10 BODY[HEADER.FIELDS (FROM)] {0}");
      r.AddLiteral(Literal(""));
      r.AddLine(")");
      // Complete only says that the parentheses have closed. Whether the record is usable is
      // settled by Take, which differs between the two modes.
      ASSERT_TRUE(r.Complete());
      EXPECT_EQ(r.Take().has_value(), header);
    }
  }
  {
    SCOPED_TRACE("no UID, or a dropped literal, gives no record");
    FetchRecord a(false);
    a.AddLine("* 4 FETCH (FLAGS () BODY[] {3}");
    a.AddLiteral(Literal("abc"));
    a.AddLine(")");
    EXPECT_FALSE(a.Take());
    FetchRecord b(false);
    // This record has its UID and closes properly, so the dropped literal alone makes Take return
    // nothing.
    b.AddLine("* 4 FETCH (UID 4 BODY[] {52428801}");
    b.AddLiteral(Literal(std::string(), false));
    b.AddLine(")");
    EXPECT_FALSE(b.Take());
  }
}

}  // namespace
}  // namespace corvane::protocols::imap
