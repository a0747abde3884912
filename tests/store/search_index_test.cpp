// The search index narrows searches without changing their answers. A store
// of generated mail in several scripts and letter cases is searched with
// many search texts through QueryMessages and through the plain statement of
// the search grammar, and the two answers must be the same list, in each
// state the index can be in: all mail indexed, new mail not yet indexed with
// indexed rows changed and deleted, and no index at all. The subject index
// is held to the same-subject count's plain statement the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/mail_store.h"
#include "store/message_query.h"
#include "store/search_index.h"
#include "store/sqlite/database.h"
#include "store/subject_key.h"
#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using models::EmailAddress;
using models::MailMessage;
using Ids = std::vector<std::string>;

// Words that differ in case, script and by one letter, so that the letter
// triples of a search word often occur in rows that LIKE rejects.
const char* const kWords[] = {
    "invoice", "Invoice",  "INVOICE", "invoices", "voice",   "report",  "Report", "reporter", "quarterly",
    "café",    "CAFÉ",     "naïve",   "Straße",   "STRASSE", "会议室",  "会议",   "发票",     "项目进度",
    "お知らせ", "50%",      "5_0",     "a_b",      "axb",     "\"quoted\"", "it's", "zz",       "Ünïcode",
    "re:",     "fw",       "tracking", "1Z999AA10123456784", "déjà", "vu", "ÉCOLE", "école"};

const EmailAddress kSenders[] = {{"Anna Müller", "anna.mueller@example.de"},
                                 {"张伟", "zhang@example.cn"},
                                 {"", "Noreply@Shop.Example.com"},
                                 {"O'Brien, Pat", "pat@example.ie"},
                                 {"Bob", "bob_smith@example.org"}};

// Every message, trash and junk included (a search of blanks).
MessageQuery AllMail() {
  MessageQuery q;
  q.SearchText = " ";
  q.Limit = 5000;
  return q;
}

class SearchIndexTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(store->UpsertAccount(testing::Account("A")).has_value());
    ASSERT_TRUE(store->UpsertAccount(testing::Account("B")).has_value());
    Add(600);
  }

  std::string Words(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      if (i > 0) out += rng_() % 9 == 0 ? "\n" : " ";
      out += kWords[rng_() % std::size(kWords)];
    }
    return out;
  }

  // n more messages, each one minute older than the last written; with
  // subjects, theirs in turn instead of generated ones.
  void Add(int n, const std::vector<std::string>& subjects = {}) {
    static const char* const kRoles[] = {"inbox", "inbox", "inbox", "archive", "sent", "drafts", "trash", "junk"};
    std::vector<MailMessage> batch;
    for (int i = 0; i < n; ++i, ++serial_) {
      const char* account = serial_ % 3 == 0 ? "B" : "A";
      const char* role = kRoles[rng_() % std::size(kRoles)];
      MailMessage m = testing::Message(testing::Folder(account, role, role), static_cast<uint32_t>(serial_ + 1));
      m.Subject = (rng_() % 4 == 0 ? "Re: " : "") + Words(3);
      if (!subjects.empty()) m.Subject = subjects[static_cast<size_t>(i) % subjects.size()];
      m.From = kSenders[rng_() % std::size(kSenders)];
      m.To = std::vector<EmailAddress>{{"Carol <c>", "carol@example.com"}};
      m.Cc = std::vector<EmailAddress>{};
      if (rng_() % 3 == 0) m.Cc->push_back({"Team & Ops", "team@example.com"});
      m.Date = Time::FromUnix(1700000000 - serial_ * 60);
      m.TextBody = Words(5 + static_cast<int>(rng_() % 40));
      m.Snippet = m.TextBody.substr(0, 40);
      m.IsBodyLoaded = true;
      m.IsRead = rng_() % 3 == 0;
      if (rng_() % 10 == 0) m.Label = Words(1);
      if (rng_() % 15 == 0) m.Note = Words(2);
      batch.push_back(std::move(m));
    }
    auto done = store->UpsertMessages(batch);
    ASSERT_TRUE(done.has_value()) << done.error().Text();
  }

  // The answer of the plain statement: the grammar's conditions, newest
  // first, on a connection of its own.
  Ids Plain(const MessageQuery& q) {
    const QueryPlan plan = PlanMessageQuery(q);
    if (!plain_db_.IsOpen()) {
      auto db = sqlite::Database::Open((tmp.path() / "corvane.db").string());
      EXPECT_TRUE(db.has_value());
      if (!db) return {};
      plain_db_ = std::move(*db);
    }
    auto stmt = plain_db_.Prepare("SELECT id FROM messages" + plan.where + " ORDER BY date_unix DESC LIMIT ?");
    EXPECT_TRUE(stmt.has_value()) << (stmt ? "" : stmt.error().Text());
    if (!stmt) return {};
    int index = 1;
    for (const std::string& arg : plan.args) stmt->BindText(index++, arg);
    stmt->BindInt(index, plan.limit);
    auto ids = stmt->ReadAll([](const sqlite::Statement& s) { return s.Text(0); });
    EXPECT_TRUE(ids.has_value());
    return ids ? *ids : Ids{};
  }

  Ids Ours(const MessageQuery& q) { return QueryIds(q); }

  // Every search text, alone and within a view, against the plain statement.
  void ExpectPlainAnswers(const char* state) {
    static const char* const kSearches[] = {
        "invoice", "INVOICE", "Invoice report", "voice", "oic", "zzqxj", "会议室", "会议", "项目进度", "お知らせ",
        "café", "CAFÉ", "École", "straße", "STRASSE", "naïve", "déjà vu", "from:anna", "FROM:ANNA.MUELLER",
        "from:zhang@example.cn", "from:张伟", "from:o'brien", "from:noreply@shop", "to:carol", "to:<c>",
        "to:team & ops", "TO:EXAMPLE.COM", "subject:re:", "subject:Quarterly", "label:voice", "\"quoted\"",
        "it's", "50%", "5_0", "a_b", "%", "_", "__", "inv%ice", "inv_ice", "in%oi%e", "is:unread invoice",
        "has:attachment report", "is:starred", "from:", "from: report", "re", "zz", "invoice report zzqxj",
        "1Z999AA10123456784", "999AA", "x\xE4\xB8zz", "\xEF\xBF\xBFzzz", "ab\x01""cd", "bob_smith",
        "repor", "eport", "REPORTER", "Ünïcode", "ünïcode", "会", "é", "É", "ß", "a", "CAFé", "É%", "co"};
    for (const char* text : kSearches) {
      for (int limit : {0, 20, 5000}) {
        MessageQuery q;
        q.SearchText = text;
        q.Limit = limit;
        EXPECT_EQ(Ours(q), Plain(q)) << state << ": \"" << text << "\" limit " << limit;
      }
      MessageQuery in_folder;
      in_folder.SearchText = text;
      in_folder.AccountID = "A";
      in_folder.FolderID = models::ids::FolderID("A", "inbox");
      in_folder.UnreadOnly = true;
      EXPECT_EQ(Ours(in_folder), Plain(in_folder)) << state << ": \"" << text << "\" in A's inbox, unread";
    }
  }

  // With rank 1 the check also compares the index with the message rows it
  // reads, which it does not do by default for an index over another table.
  void ExpectIndexMatchesRows(const std::string& path = "") {
    testing::RawFile raw(path.empty() ? (tmp.path() / "corvane.db").string() : path);
    raw.Exec("INSERT INTO messages_search(messages_search, rank) VALUES ('integrity-check', 1)");
    raw.Exec("INSERT INTO messages_subject_search(messages_subject_search, rank) VALUES ('integrity-check', 1)");
  }

  // Whether a search for word is narrowed by the index at all: otherwise a
  // differential test would only compare the plain statement with itself.
  bool Narrowed(const std::string& word) {
    auto db = sqlite::Database::Open((tmp.path() / "corvane.db").string());
    EXPECT_TRUE(db.has_value());
    return db && SearchNarrowing(*db, {"%" + word + "%"}).has_value();
  }

  sqlite::Database plain_db_;
  std::mt19937 rng_{20240611};
  int serial_ = 0;
};

TEST_F(SearchIndexTest, AnswersAsThePlainStatementInEveryState) {
  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  EXPECT_EQ(store->SearchIndexBacklog(), 0);
  ExpectIndexMatchesRows();
  EXPECT_TRUE(Narrowed("invoice"));
  EXPECT_TRUE(Narrowed("会议室"));
  EXPECT_FALSE(Narrowed("会议"));
  ExpectPlainAnswers("all indexed");

  // New mail above the mark; indexed rows whose text changes, moves, and
  // goes, the newest indexed one among them.
  Add(150);
  EXPECT_GT(store->SearchIndexBacklog(), 0);
  std::vector<std::string> indexed_ids;
  auto all = store->QueryMessages(AllMail());
  ASSERT_TRUE(all.has_value());
  for (const auto& m : *all) indexed_ids.push_back(m.ID);
  for (size_t i = 0; i < indexed_ids.size(); i += 37) {
    ASSERT_TRUE(store->UpdateMessageMeta(indexed_ids[i], "zzqxj label", "invoice note", std::nullopt).has_value());
  }
  for (size_t i = 5; i < indexed_ids.size(); i += 41) ASSERT_TRUE(store->DeleteMessageHard(indexed_ids[i]).has_value());
  MailMessage changed = Detail(indexed_ids[3]);
  changed.TextBody = "a body that now says 会议室 and zzqxj";
  changed.Subject = "Changed subject";
  ASSERT_TRUE(store->UpsertMessages({changed}).has_value());
  ASSERT_TRUE(store->EmptyTrash("B").has_value());
  ExpectPlainAnswers("new mail pending, indexed rows changed and deleted");

  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  ExpectIndexMatchesRows();
  ExpectPlainAnswers("indexed again");

  // Deleting an account deletes its messages by the foreign key's cascade;
  // the index follows.
  ASSERT_TRUE(store->DeleteAccount("B").has_value());
  ExpectIndexMatchesRows();
  ExpectPlainAnswers("an account deleted");

  testing::RawFile raw((tmp.path() / "corvane.db").string());
  raw.Exec("DROP TABLE messages_search");
  ExpectPlainAnswers("no index");
}

// Another program may drop the triggers and change rows meanwhile; the next
// open starts the index again rather than trust it.
TEST_F(SearchIndexTest, AnIndexFoundWithoutItsTriggersIsBuiltAgain) {
  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  {
    testing::RawFile raw((tmp.path() / "corvane.db").string());
    raw.Exec("DROP TRIGGER messages_search_update; DROP TRIGGER messages_search_delete;");
    raw.Exec("UPDATE messages SET text_body = 'zzqxj moved in' WHERE rowid % 7 = 0; DELETE FROM messages WHERE rowid % 11 = 0");
  }
  ASSERT_TRUE(store->Close().has_value());
  store = testing::OpenStore(tmp.str());
  ASSERT_TRUE(store);
  EXPECT_GT(store->SearchIndexBacklog(), 0);
  ExpectPlainAnswers("index emptied");
  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  ExpectIndexMatchesRows();
  ExpectPlainAnswers("rebuilt");
}

// A file written before the search index existed gets it, empty, when it
// is opened, and is searched as before until its mail has been indexed.
TEST_F(SearchIndexTest, AFileFromBeforeTheIndexGetsItOnOpen) {
  ASSERT_TRUE(store->Close().has_value());
  {
    testing::RawFile raw((tmp.path() / "corvane.db").string());
    raw.Exec("DROP TRIGGER messages_search_update; DROP TRIGGER messages_search_delete; DROP TABLE messages_search;"
             "DROP TRIGGER messages_subject_search_update; DROP TRIGGER messages_subject_search_delete;"
             "DROP TABLE messages_subject_search");
  }
  store = testing::OpenStore(tmp.str());
  ASSERT_TRUE(store);
  {
    testing::RawFile raw((tmp.path() / "corvane.db").string());
    EXPECT_EQ(raw.Count("sqlite_schema WHERE name IN ('messages_search', 'messages_search_update', "
                        "'messages_search_delete', 'messages_subject_search', 'messages_subject_search_update', "
                        "'messages_subject_search_delete')"),
              6);
  }
  // The store indexes in the background meanwhile: every state on the way
  // answers the same.
  ExpectPlainAnswers("before indexing");
  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  ExpectIndexMatchesRows();
  EXPECT_TRUE(Narrowed("invoice"));
  ExpectPlainAnswers("indexed after the upgrade");
}

// The index names messages by rowid, which the messages table does not fix
// (its key is text): compaction and backups rebuild the file and must keep
// every rowid, gaps from deleted mail included.
TEST_F(SearchIndexTest, CompactionAndBackupsKeepTheIndexTrue) {
  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  auto all = store->QueryMessages(AllMail());
  ASSERT_TRUE(all.has_value());
  for (size_t i = 0; i < all->size(); i += 3) ASSERT_TRUE(store->DeleteMessageHard((*all)[i].ID).has_value());
  ASSERT_TRUE(store->CompactDatabase().has_value());
  ExpectIndexMatchesRows();
  ExpectPlainAnswers("compacted");

  const auto backup = tmp.path() / "backup.db";
  ASSERT_TRUE(store->BackupTo(backup.string()).has_value());
  ExpectIndexMatchesRows(backup.string());
}

// Writes that come while a background batch runs stop it (rolled back, and
// tried again once writes pause); the index ends whole all the same.
TEST_F(SearchIndexTest, NewMailIsIndexedInTheBackground) {
  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  auto indexed = store->QueryMessages(AllMail());
  ASSERT_TRUE(indexed.has_value());
  Add(600);
  const int64_t backlog = store->SearchIndexBacklog();
  EXPECT_GT(backlog, 0);
  auto wait_until = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  };
  ASSERT_TRUE(wait_until([&] { return store->SearchIndexBacklog() < backlog; }));
  for (size_t i = 0; i < 400; ++i) {
    const MailMessage& m = (*indexed)[i % indexed->size()];
    ASSERT_TRUE(store->UpdateMessageMeta(m.ID, i % 2 ? "zzqxj label" : "", std::nullopt, std::nullopt).has_value());
  }
  EXPECT_TRUE(wait_until([&] { return store->SearchIndexBacklog() == 0; }));
  ExpectIndexMatchesRows();
  ExpectPlainAnswers("indexed while written");
}

// Subjects whose keys the count must find in other forms: reply and forward
// prefixes (stacked, in Chinese, in capitals), letter case inside and
// outside ASCII, CJK keys of two and more characters, keys too short for a
// triple, the LIKE wildcards, and keys found inside longer subjects.
const std::vector<std::string> kCountedSubjects = {
    "会议室安排", "Re: 会议室安排", "回复：会议室安排", "转发: 回复: 会议室安排", "会议", "回复:会议", "会议 纪要",
    "Quarterly report", "RE: Quarterly REPORT", "Fwd: quarterly report", "FW: Re: Quarterly report", "QUARTERLY",
    "Straße", "STRASSE", "Re: straße", "Café menu", "CAFÉ MENU", "re: café menu", "ok", "Re: ok", "OK",
    "x", "RE: x", "50% off", "Re: 50_ off", "a_b", "axb", "Re:", "お知らせ", "Fwd: お知らせ",
    "Invoice 1Z999AA10123456784", "Re: invoice 1z999aa10123456784"};

TEST_F(SearchIndexTest, SameSubjectCountAsThePlainStatement) {
  Add(static_cast<int>(kCountedSubjects.size()) * 3, kCountedSubjects);
  auto db = sqlite::Database::Open((tmp.path() / "corvane.db").string());
  ASSERT_TRUE(db.has_value());
  // Compares the count of every message with the plain statement's and
  // answers for how many of them the subject index narrowed the count.
  auto expect_plain_counts = [&](const char* state) {
    auto all = store->QueryMessages(AllMail());
    EXPECT_TRUE(all.has_value());
    if (!all) return 0;
    int checked = 0, narrowed = 0;
    for (size_t i = 0; i < all->size(); ++i) {
      const MailMessage& m = (*all)[i];
      const std::string key = NormalizeSubject(m.Subject);
      // The generated subjects, a sample; every one given.
      if (key.empty() || (i % 23 != 0 && std::ranges::find(kCountedSubjects, m.Subject) == kCountedSubjects.end())) {
        continue;
      }
      // The plain statement, on a connection of its own (the same plan).
      auto stmt = db->Prepare(
          "SELECT subject FROM messages WHERE folder_role NOT IN ('trash', 'junk') AND subject LIKE ? LIMIT 200");
      EXPECT_TRUE(stmt.has_value());
      if (!stmt) return 0;
      stmt->BindText(1, "%" + key + "%");
      auto subjects = stmt->ReadAll([](const sqlite::Statement& s) { return s.Text(0); });
      EXPECT_TRUE(subjects.has_value());
      if (!subjects) return 0;
      int64_t same = 0;
      for (const auto& s : *subjects) same += NormalizeSubject(s) == key ? 1 : 0;
      EXPECT_EQ(store->CountCorrespondence(&m).same_subject, same) << state << ": " << m.Subject;
      ++checked;
      if (auto found = FindSubjectCandidates(*db, {"%" + key + "%"}); found && !found->found.empty()) ++narrowed;
    }
    EXPECT_GT(checked, 50) << state;
    return narrowed;
  };
  // A file from before the subject index: it is made empty on opening, and
  // every row is read directly until the background has indexed them.
  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  ASSERT_TRUE(store->Close().has_value());
  {
    testing::RawFile raw((tmp.path() / "corvane.db").string());
    raw.Exec("DROP TRIGGER messages_subject_search_update; DROP TRIGGER messages_subject_search_delete;"
             "DROP TABLE messages_subject_search");
  }
  store = testing::OpenStore(tmp.str());
  ASSERT_TRUE(store);
  // The background indexes meanwhile: every state on the way counts the same.
  (void)expect_plain_counts("subject index not built yet");

  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  ExpectIndexMatchesRows();
  EXPECT_GT(expect_plain_counts("all mail indexed"), 40);
  EXPECT_FALSE(FindSubjectCandidates(*db, {"%会议%"}).has_value()) << "two characters give no triple";
  // Rows above the mark are read directly, and changed rows re-indexed.
  Add(200);
  Add(static_cast<int>(kCountedSubjects.size()), kCountedSubjects);
  {
    testing::RawFile raw(store->DBPath());
    raw.Exec("UPDATE messages SET subject = 'Re: ' || subject WHERE rowid % 7 = 0;"
             "UPDATE messages SET subject = upper(subject) WHERE rowid % 11 = 0;"
             "DELETE FROM messages WHERE rowid % 13 = 0");
  }
  EXPECT_GT(expect_plain_counts("new mail not yet indexed, indexed subjects changed"), 40);
  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  ExpectIndexMatchesRows();
  EXPECT_GT(expect_plain_counts("indexed again"), 40);
}

// A key that more than 200 rows match: the plain statement counts among the
// 200 it reads first, in the order of its plan, and the subject index must
// not answer from another 200. Here the rows that read first by rowid are
// mostly longer subjects and those that read first by identifier mostly the
// key itself, so the two orders count differently.
TEST_F(SearchIndexTest, SameSubjectCountPastTwoHundredMatchesAsThePlainStatement) {
  std::vector<MailMessage> batch;
  for (int i = 0; i < 300; ++i) {
    const bool longer = i < 150;
    MailMessage m = testing::Message(testing::Folder("A", "inbox", "inbox"), static_cast<uint32_t>(5000 + i),
                                     (longer ? "z-" : "a-") + std::to_string(i));
    m.Subject = longer ? "Standup notes and more" : (i % 2 ? "Re: Standup notes" : "STANDUP NOTES");
    batch.push_back(std::move(m));
  }
  ASSERT_TRUE(store->UpsertMessages(batch).has_value());
  auto db = sqlite::Database::Open((tmp.path() / "corvane.db").string());
  ASSERT_TRUE(db.has_value());
  auto count_first_200 = [&](const std::string& order) {
    auto stmt = db->Prepare("SELECT subject FROM messages WHERE folder_role NOT IN ('trash', 'junk') AND subject LIKE "
                            "'%standup notes%'" + order + " LIMIT 200");
    EXPECT_TRUE(stmt.has_value());
    auto subjects = stmt->ReadAll([](const sqlite::Statement& r) { return r.Text(0); });
    EXPECT_TRUE(subjects.has_value());
    return std::ranges::count(subjects.value_or(std::vector<std::string>{}), std::string("standup notes"),
                              [](const std::string& s) { return NormalizeSubject(s); });
  };
  const MailMessage& m = batch.back();
  auto expect_plain = [&](const char* state) {
    const int64_t plain = count_first_200("");
    EXPECT_EQ(store->CountCorrespondence(&m).same_subject, plain) << state;
    EXPECT_NE(count_first_200(" ORDER BY rowid"), plain) << state << ": the two orders must differ here";
  };
  expect_plain("new mail not indexed yet");
  ASSERT_TRUE(store->IndexSearchBacklog().has_value());
  ASSERT_TRUE(FindSubjectCandidates(*db, {"%standup notes%"}).has_value());
  expect_plain("all mail indexed");
  testing::RawFile raw(store->DBPath());
  raw.Exec("DROP TRIGGER messages_subject_search_update; DROP TRIGGER messages_subject_search_delete;"
           "DROP TABLE messages_subject_search");
  expect_plain("without the subject index");
}

// Both queries: the search's spread triples and the subject count's rarest.
TEST(TrigramQuery, TriplesOfTheLiteralRuns) {
  struct Case {
    const char* name;
    std::vector<std::string> patterns;
    std::optional<std::string> query;
    bool rarest = false;
  };
  const Case cases[] = {
      {"three letters", {"%abc%"}, "\"abc\""},
      {"each triple once", {"%abcabc%"}, "\"abc\" AND \"bca\" AND \"cab\""},
      {"too short", {"%ab%"}, std::nullopt},
      {"runs between wildcards", {"%a%bcd_ef%"}, "\"bcd\""},
      {"han characters", {"%会议室%"}, "\"会议室\""},
      {"two han characters", {"%会议%"}, std::nullopt},
      {"quotes doubled", {"%say \"hi\"%"}, "\"say\" AND \"ay \" AND \"y \"\"\" AND \" \"\"h\" AND \"\"\"hi\" AND \"hi\"\"\""},
      {"bytes that are not UTF-8", {"%x\xE4\xB8yz%"}, std::nullopt},
      {"U+FFFF reads as U+FFFD", {"%\xEF\xBF\xBFzz%"}, std::nullopt},
      {"a NUL ends what LIKE reads", {std::string("%abc\0def%", 9)}, std::nullopt},
      {"several patterns", {"%abc%", "%xyz%"}, "\"abc\" AND \"xyz\""},
      {"a long run is sampled", {"%abcdefghijklmnop%"},
       "\"abc\" AND \"bcd\" AND \"def\" AND \"fgh\" AND \"hij\" AND \"jkl\" AND \"lmn\" AND \"nop\""},
      {"rarest: three letters", {"%abc%"}, "\"abc\"", true},
      {"rarest: too short", {"%ab%"}, std::nullopt, true},
      {"rarest: rare letters first, apart", {"%the quiz box jam%"}, "\"x j\" AND \"qui\" AND \"z b\" AND \"the\"", true},
      {"rarest: neighbours when nothing else is left", {"%zzzz%"}, "\"zzz\"", true},
      {"rarest: han characters over letters, then neighbours", {"%meeting 会议室安排%"},
       "\"会议室\" AND \"ing\" AND \"mee\" AND \"议室安\"", true},
      {"rarest: runs between wildcards", {"%abc%xyz_q%"}, "\"xyz\" AND \"abc\"", true},
      {"rarest: bytes that are not UTF-8", {"%x\xE4\xB8yz%"}, std::nullopt, true},
      {"rarest: a NUL ends what LIKE reads", {std::string("%abc\0def%", 9)}, std::nullopt, true},
      {"rarest: a long run is ranked over its first 512 bytes, cut between characters",
       {"%" + std::string(510, 'a') + "会议室%"}, "\"aaa\"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rarest ? RareTrigramQuery(c.patterns) : TrigramQuery(c.patterns), c.query) << c.name;
  }
}

}  // namespace
}  // namespace corvane::store
