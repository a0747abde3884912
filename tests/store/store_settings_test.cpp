// Rules, templates and the preferences document against a real database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "models/templates.h"
#include "store/mail_store.h"
#include "store/preferences.h"
#include "support/store_fixture.h"

namespace corvane::store {
namespace {

using testing::RawFile;

// Adds to the shared fixture a way to put arbitrary text into the preferences row. The text
// bypasses SavePreferences, so the tests can show how the store reads documents that its own save
// would not write. The helper returns void because the ASSERT macros need that. A failed ASSERT
// leaves just the helper, and the calling test goes on.
class StoreSettings : public testing::StoreFixture {
 protected:
  // Stores a preferences document as another program (or a hand edit) left it.
  void StoreDocument(const std::string& document) {
    auto db = sqlite::Database::Open(store->DBPath());
    ASSERT_TRUE(db.has_value());
    // The store may be writing too (it indexes new mail in the background).
    ASSERT_TRUE(db->ExecScript("PRAGMA busy_timeout = 5000").has_value());
    // The document is bound as a parameter, so quotes and broken JSON reach the table unchanged.
    // REPLACE lets a test call this repeatedly and still have one preferences row.
    auto done = db->Exec("INSERT OR REPLACE INTO kv_settings(key, value) VALUES ('preferences', ?)", document);
    ASSERT_TRUE(done.has_value()) << done.error().Text();
  }
};

TEST_F(StoreSettings, NewDatabaseAnswersTheDefaults) {
  // The values are spelled out instead of taken from DefaultPreferences(), so changing one of
  // these defaults fails here until the list is changed too.
  models::AppPreferences want;
  want.Language = "system";
  want.Appearance = "system";
  want.VisualVibe = "swiss";
  want.ListDensity = "comfortable";
  want.ListPreviewLines = 1;
  want.ListTitleFirst = "sender";
  want.ListDateGrouping = true;
  want.ShowAccountBadges = true;
  want.AutoMarkReadDelay = 2;
  want.AutoSyncInterval = 3;
  want.UndoSendDelay = 5;
  want.BlockTrackers = true;
  want.CloseToTray = true;
  EXPECT_EQ(DefaultPreferences(), want);
  EXPECT_EQ(store->LoadPreferences(), want);
  auto read = store->ReadPreferences();
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  EXPECT_EQ(*read, want);
}

// Each row lists a stored document and the changes it should make to the defaults. A key with an
// unusable value falls back alone while its neighbours still apply. A document that is not a JSON
// object, or does not parse, changes nothing.
TEST_F(StoreSettings, DocumentsDecodeKeyByKeyOverTheDefaults) {
  struct Row {
    const char* name;
    const char* document;
    // A plain function pointer is enough because the lambdas capture nothing.
    void (*change)(models::AppPreferences&);
  } rows[] = {
      {"one key", R"({"closeToTray":false})", [](auto& p) { p.CloseToTray = false; }},
      {"empty language", R"({"language":"","appearance":"dark"})", [](auto& p) { p.Appearance = "dark"; }},
      {"text where a number belongs", R"({"autoSyncInterval":"5","undoSendDelay":0})",
       [](auto& p) { p.UndoSendDelay = 0; }},
      {"wrong kinds, key by key",
       R"({"language":5,"visualVibe":"paper","listDateGrouping":"yes","listPreviewLines":2.5,)"
       R"("showListAvatars":true,"autoMarkReadDelay":-1,"blockTrackers":null,"privacyPinHash":7})",
       [](auto& p) {
         // Three of the eight keys survive. The fraction 2.5 is dropped, not cut to 2, and null
         // does not turn blockTrackers off.
         p.VisualVibe = "paper";
         p.ShowListAvatars = true;
         // A negative number is kept as it stands: decoding looks at the kind of value here, not
         // at whether the delay makes sense.
         p.AutoMarkReadDelay = -1;
       }},
      {"number out of range", R"({"listPreviewLines":99999999999,"listDensity":"compact"})",
       [](auto& p) { p.ListDensity = "compact"; }},
      {"unknown keys and null", R"({"theme":"x","language":null,"lockOnLaunch":true})",
       [](auto& p) { p.LockOnLaunch = true; }},
      {"pin hash", R"({"privacyPinHash":"pbkdf2$x"})", [](auto& p) { p.PrivacyPINHash = "pbkdf2$x"; }},
      {"array", R"([{"closeToTray":false}])", [](auto&) {}},
      {"text", R"("dark")", [](auto&) {}},
      {"null", "null", [](auto&) {}},
      {"not JSON", R"({"closeToTray":false)", [](auto&) {}},
      {"empty", "", [](auto&) {}},
  };
  for (const auto& r : rows) {
    // The row changes through another connection, so LoadPreferences passes only if it sees the
    // file's current content and not an answer kept from the previous round.
    StoreDocument(r.document);
    models::AppPreferences want = DefaultPreferences();
    r.change(want);
    EXPECT_EQ(store->LoadPreferences(), want) << r.name;
  }
}

TEST_F(StoreSettings, SaveStoresTheWholeRecord) {
  models::AppPreferences p = DefaultPreferences();
  p.Language = "ja";
  // Zero differs from the default of 3, so it must be stored and read back as a real value, not
  // treated as missing.
  p.AutoSyncInterval = 0;
  ASSERT_TRUE(store->SavePreferences(p).has_value());
  RawFile raw(store->DBPath());
  std::string doc = raw.Scalar("SELECT value FROM kv_settings WHERE key = 'preferences'");
  // Without a PIN hash the key is left out of the document altogether.
  EXPECT_EQ(doc.find("privacyPinHash"), std::string::npos) << doc;
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // prefix check. It also pins the key order and the compact spacing.
  EXPECT_EQ(doc.rfind(R"({"language":"ja","appearance":"system",)", 0), 0u) << doc;
  EXPECT_EQ(store->LoadPreferences(), p);

  p.PrivacyPINHash = "pbkdf2-sha256$1$salt$hash";
  ASSERT_TRUE(store->SavePreferences(p).has_value());
  EXPECT_EQ(store->LoadPreferences(), p);
  EXPECT_EQ(raw.Count("kv_settings"), 1);
}

TEST_F(StoreSettings, AnUnreadableSettingsTableGivesTheDefaultsAndFailsTheSave) {
  // The saved value differs from the default, so the load after the drop shows that the store does
  // not fall back on what it saved earlier.
  models::AppPreferences p = DefaultPreferences();
  p.CloseToTray = false;
  ASSERT_TRUE(store->SavePreferences(p).has_value());
  RawFile(store->DBPath()).Exec("DROP TABLE kv_settings");
  EXPECT_EQ(store->LoadPreferences(), DefaultPreferences());
  // For a change of the stored document the failed read is an error, never
  // the defaults that a save would then write over the user's choices.
  EXPECT_FALSE(store->ReadPreferences().has_value());
  EXPECT_FALSE(store->SavePreferences(p).has_value());
}

// Builds a fully filled rule. A created_unix of 0 leaves CreatedAt unset, which makes the store
// supply the time itself.
models::MailRule Rule(const std::string& id, int64_t created_unix) {
  models::MailRule r;
  r.ID = id;
  r.Name = "rule " + id;
  r.IsEnabled = true;
  r.AccountID = "acc";
  r.MatchField = models::rule_field::kFrom;
  r.MatchKeyword = "boss";
  r.Action = models::rule_action::kMoveToFolder;
  r.TargetFolderID = "acc::Work";
  if (created_unix != 0) r.CreatedAt = Time::FromUnix(created_unix);
  return r;
}

TEST_F(StoreSettings, RulesKeepTheirFirstCreationTime) {
  ASSERT_TRUE(store->UpsertRule(Rule("old", 1700000000)).has_value());
  // Taken before the write, so it is a lower bound for the time the store fills in.
  const int64_t before = Time::Now().Unix();
  ASSERT_TRUE(store->UpsertRule(Rule("new", 0)).has_value());

  // Every other field is replaced, also by empty values.
  models::MailRule edited;
  edited.ID = "old";
  edited.MatchField = models::rule_field::kSubject;
  // This later time must be ignored. If it were stored, "old" would also sort ahead of "new" while
  // the clock is below 1800000000, because rules come back newest first.
  edited.CreatedAt = Time::FromUnix(1800000000);
  ASSERT_TRUE(store->UpsertRule(edited).has_value());

  auto rules = store->FetchRules();
  ASSERT_TRUE(rules.has_value()) << rules.error().Text();
  ASSERT_EQ(rules->size(), 2u);
  EXPECT_EQ((*rules)[0].ID, "new");
  EXPECT_GE((*rules)[0].CreatedAt.Unix(), before);
  EXPECT_EQ((*rules)[0].TargetFolderID, "acc::Work");
  models::MailRule want = edited;
  want.CreatedAt = Time::FromUnix(1700000000);
  EXPECT_EQ((*rules)[1], want);

  ASSERT_TRUE(store->DeleteRule("old").has_value());
  // Deleting an unknown id counts as success and leaves the other rule alone.
  ASSERT_TRUE(store->DeleteRule("no-such-rule").has_value());
  rules = store->FetchRules();
  ASSERT_TRUE(rules.has_value());
  ASSERT_EQ(rules->size(), 1u);
  EXPECT_EQ((*rules)[0].ID, "new");
}

// Returns the ids in the order the store lists them. It uses EXPECT because ASSERT cannot be used
// in a function that returns a value; a failed fetch is recorded and gives an empty list.
std::vector<std::string> TemplateIds(MailStore& store) {
  auto list = store.FetchTemplates();
  EXPECT_TRUE(list.has_value());
  std::vector<std::string> ids;
  if (list) {
    for (const auto& t : *list) ids.push_back(t.ID);
  }
  return ids;
}

TEST_F(StoreSettings, BuiltInTemplatesReturnOnlyIntoAnEmptyTable) {
  ASSERT_TRUE(store->EnsureBuiltInTemplates().has_value());
  auto list = store->FetchTemplates();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 6u);
  const auto builtins = models::BuiltInTemplates();
  for (const auto& t : *list) {
    EXPECT_TRUE(t.IsBuiltIn) << t.ID;
    // Matching by id keeps this check independent of the order in which the store lists the
    // templates.
    auto it = std::find_if(builtins.begin(), builtins.end(), [&](const auto& b) { return b.ID == t.ID; });
    ASSERT_NE(it, builtins.end()) << t.ID;
    EXPECT_EQ(t.Body, it->Body) << t.ID;
  }

  // With one user template left, nothing comes back.
  for (const auto& t : builtins) ASSERT_TRUE(store->DeleteTemplate(t.ID).has_value());
  models::MailTemplate mine;
  mine.ID = "mine";
  mine.Name = "Mine";
  ASSERT_TRUE(store->UpsertTemplate(mine).has_value());
  ASSERT_TRUE(store->EnsureBuiltInTemplates().has_value());
  EXPECT_EQ(TemplateIds(*store), std::vector<std::string>{"mine"});

  // Removing the last user template empties the table, and that is what lets the next call insert
  // all six again.
  ASSERT_TRUE(store->DeleteTemplate("mine").has_value());
  ASSERT_TRUE(store->EnsureBuiltInTemplates().has_value());
  EXPECT_EQ(TemplateIds(*store).size(), 6u);
}

TEST_F(StoreSettings, TemplateUpsertKeepsKindAndCreationAndListsUserTemplatesFirst) {
  ASSERT_TRUE(store->EnsureBuiltInTemplates().has_value());
  RawFile raw(store->DBPath());
  // Spread the built-in ones over time so the order inside the group shows.
  raw.Exec("UPDATE templates SET created_at = 1000, updated_at = 1000 + CAST(substr(id, -1) AS INTEGER)");
  models::MailTemplate mine;
  mine.ID = "mine";
  mine.Name = "Mine";
  mine.CreatedAt = Time::FromUnix(500);
  ASSERT_TRUE(store->UpsertTemplate(mine).has_value());
  raw.Exec("UPDATE templates SET updated_at = 900 WHERE id = 'mine'");

  // Edit a built-in one, claiming it is the user's and older.
  const std::string edited_id = "10000000-0000-0000-0000-000000000002";
  models::MailTemplate edit;
  edit.ID = edited_id;
  edit.Name = "Edited";
  edit.IsBuiltIn = false;
  edit.CreatedAt = Time::FromUnix(1);
  edit.UpdatedAt = Time::FromUnix(2);
  const int64_t before = Time::Now().Unix();
  ASSERT_TRUE(store->UpsertTemplate(edit).has_value());

  auto list = store->FetchTemplates();
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 7u);
  // "mine" was last updated at 900, earlier than every built-in one, so its first place comes from
  // its kind and not from its time.
  EXPECT_EQ((*list)[0].ID, "mine");
  EXPECT_EQ((*list)[0].CreatedAt.Unix(), 500);
  const auto& edited = (*list)[1];
  EXPECT_EQ(edited.ID, edited_id);
  // The kind and creation time of the existing row win over the submitted false and 1. The update
  // time is set by the store, so the submitted 2 is dropped as well.
  EXPECT_TRUE(edited.IsBuiltIn);
  EXPECT_EQ(edited.Name, "Edited");
  EXPECT_EQ(edited.CreatedAt.Unix(), 1000);
  EXPECT_GE(edited.UpdatedAt.Unix(), before);
  // Within the built-in group the latest update comes first. The edited one carries the current
  // time, then follow 1006, 1005, 1004, 1003 and 1001, which puts the id ending in 1 at index 6.
  EXPECT_EQ((*list)[2].ID, "10000000-0000-0000-0000-000000000006");
  EXPECT_EQ((*list)[6].ID, "10000000-0000-0000-0000-000000000001");
}

TEST_F(StoreSettings, AFailingTemplateWriteLeavesTheTableEmpty) {
  RawFile raw(store->DBPath());
  // The trigger rejects the built-in template whose id ends in 3, which makes the insertion fail
  // partway through the set.
  raw.Exec(
      "CREATE TRIGGER fail_third BEFORE INSERT ON templates WHEN NEW.id LIKE '%3' "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto done = store->EnsureBuiltInTemplates();
  ASSERT_FALSE(done.has_value());
  EXPECT_NE(done.error().Text().find("disk full"), std::string::npos) << done.error().Text();
  // Zero rows means the set is written as a unit. Were some rows left behind, the table would no
  // longer be empty and a later call would not add the missing ones.
  EXPECT_EQ(raw.Count("templates"), 0);
  raw.Exec("DROP TRIGGER fail_third");
  // The same store must succeed on a retry, so the failure may leave neither an open transaction
  // nor a note that the work is done.
  ASSERT_TRUE(store->EnsureBuiltInTemplates().has_value());
  EXPECT_EQ(raw.Count("templates"), 6);
}

}  // namespace
}  // namespace corvane::store
