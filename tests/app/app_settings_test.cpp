// Rules, contacts, templates, preferences and the privacy PIN through App,
// over a real store and vault in a temporary data directory.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "app/dispatcher.h"
#include "app_support.h"
#include "models/templates.h"
#include "security/pin_hash.h"
#include "store/mail_store.h"

namespace corvane::app {
namespace {

using corvane::testing::WriteFile;

// Drives App's settings operations and checks what App answers and, for preferences, what a second
// store opened on the same directory reads back. A case that needs prepared data writes it before
// Start, because Start creates App and opens the directory. The recording ports take the place of
// the login entry and the tray, so a case can make the entry's write fail or read which calls the
// tray received.
class AppSettings : public testing::AppFixture {
 protected:
  // What the database holds, read beside App's own store.
  models::AppPreferences StoredPreferences() {
    // Opened anew on each call, so the result holds what App has written by then. If the open
    // fails, the expectation records it and defaults come back instead of an empty result being
    // dereferenced.
    auto store = store::MailStore::Open(tmp.str());
    EXPECT_TRUE(store.has_value());
    return store ? (*store)->LoadPreferences() : models::AppPreferences{};
  }
};

TEST_F(AppSettings, RulesRoundTripWithNewIdentifiers) {
  Start();
  // The ID is left unset, which makes SaveRule add a row; sending this same record twice therefore
  // gives two rules.
  models::MailRule rule;
  rule.Name = "发票";
  rule.IsEnabled = true;
  rule.MatchField = models::rule_field::kSubject;
  rule.MatchKeyword = "invoice";
  rule.Action = models::rule_action::kStar;
  rule.CreatedAt = Time::FromUnix(1'700'000'000);

  auto saved = app->SaveRule(rule);
  ASSERT_TRUE(saved.has_value()) << saved.error().Text();
  EXPECT_EQ(saved->ID.size(), 36u) << saved->ID;
  // In the text form 8-4-4-4-12 the third group starts at index 8 + 1 + 4 + 1 = 14, and its first
  // digit is the version.
  EXPECT_EQ(saved->ID[14], '4') << "a version 4 UUID";
  models::MailRule want = rule;
  want.ID = saved->ID;
  EXPECT_EQ(*saved, want) << "the record as sent, with its identifier";

  // Saving again under that identifier changes the same row.
  want.MatchKeyword = "receipt";
  ASSERT_TRUE(app->SaveRule(want).has_value());
  auto other = app->SaveRule(rule);
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(other->ID, saved->ID);
  auto rules = app->GetRules();
  ASSERT_TRUE(rules.has_value()) << rules.error().Text();
  // Three saves but two rows: the first and third came without an identifier, the second updated
  // the first one's row.
  ASSERT_EQ(rules->size(), 2u);
  auto it = std::find_if(rules->begin(), rules->end(), [&](const auto& r) { return r.ID == saved->ID; });
  ASSERT_NE(it, rules->end());
  EXPECT_EQ(it->MatchKeyword, "receipt");

  ASSERT_TRUE(app->DeleteRule(saved->ID).has_value());
  rules = app->GetRules();
  ASSERT_TRUE(rules.has_value());
  ASSERT_EQ(rules->size(), 1u);
  EXPECT_EQ(rules->front().ID, other->ID);
}

TEST_F(AppSettings, TemplatesKeepTheUsersDeletionsAndListTheirOwnFirst) {
  Start();
  auto listed = app->GetTemplates();
  ASSERT_TRUE(listed.has_value()) << listed.error().Text();
  ASSERT_EQ(listed->size(), models::BuiltInTemplates().size());

  // Deleted built-in templates stay deleted while others remain.
  ASSERT_TRUE(app->DeleteTemplate(listed->at(0).ID).has_value());
  // The list was fetched before the first deletion, so at(1) is still its second template and not
  // one that moved up.
  ASSERT_TRUE(app->DeleteTemplate(listed->at(1).ID).has_value());

  models::MailTemplate mine;
  mine.Name = "周报";
  mine.Category = "工作";
  mine.Subject = "本周进展";
  mine.Body = "大家好：";
  auto saved = app->SaveTemplate(mine);
  ASSERT_TRUE(saved.has_value()) << saved.error().Text();
  EXPECT_EQ(saved->ID.size(), 36u);
  mine.ID = saved->ID;
  EXPECT_EQ(*saved, mine);

  listed = app->GetTemplates();
  ASSERT_TRUE(listed.has_value());
  // Two built-in templates went and one of the user's came: were there ten to begin with, nine
  // would be listed.
  ASSERT_EQ(listed->size(), models::BuiltInTemplates().size() - 2 + 1);
  EXPECT_EQ(listed->front().ID, saved->ID);
  EXPECT_FALSE(listed->front().IsBuiltIn);

  // An update keeps the row and changes the text.
  mine.Subject = "本周进展（续）";
  ASSERT_TRUE(app->SaveTemplate(mine).has_value());
  listed = app->GetTemplates();
  ASSERT_TRUE(listed.has_value());
  // The same count as in the listing before, since -2 + 1 is -1: the update added no row.
  EXPECT_EQ(listed->size(), models::BuiltInTemplates().size() - 1);
  EXPECT_EQ(listed->front().Subject, "本周进展（续）");
}

TEST_F(AppSettings, ContactsAndTheirVIPMark) {
  Start();  // the demo workspace brings senders
  auto contacts = app->GetContacts();
  ASSERT_TRUE(contacts.has_value()) << contacts.error().Text();
  // With a single contact, front and back would be the same record and the order check further
  // down would prove nothing.
  ASSERT_GE(contacts->size(), 2u);
  // A copy, because contacts is assigned again below and a reference into the old list would not
  // survive that.
  const std::string address = contacts->back().Address;
  ASSERT_FALSE(contacts->back().IsVIP);

  // The blanks around the address must not lead to another contact: the mark has to land on the
  // stored one.
  auto vip = app->ToggleVIPContact("  " + address + " ");
  ASSERT_TRUE(vip.has_value()) << vip.error().Text();
  EXPECT_TRUE(*vip);
  contacts = app->GetContacts();
  ASSERT_TRUE(contacts.has_value());
  EXPECT_EQ(contacts->front().Address, address) << "VIPs come first";
  EXPECT_TRUE(contacts->front().IsVIP);

  // The answer is the state after the switch, so the second call on the same contact gives false.
  vip = app->ToggleVIPContact(address);
  ASSERT_TRUE(vip.has_value());
  EXPECT_FALSE(*vip);
}

TEST_F(AppSettings, SavingPreferencesKeepsThePINAndAppliesTheChanges) {
  const std::string verifier = security::HashPIN("1357");
  StorePreferences([&](models::AppPreferences& p) {
    p.PrivacyPINHash = verifier;
    // An interval of 0 keeps the timer off at start, so a timer running later was started by a
    // save.
    p.AutoSyncInterval = 0;
  });
  Start();
  EXPECT_FALSE(app->AutoSyncRunning());

  models::AppPreferences page = app->GetPreferences();
  EXPECT_EQ(page.PrivacyPINHash, kPINSetPlaceholder);
  // Whatever the page sends in this field, the stored verifier stays. Otherwise a page that sends
  // back the preferences it was given would replace the verifier with the placeholder.
  for (std::string sent : {std::string(), std::string("forged"), std::string(kPINSetPlaceholder)}) {
    SCOPED_TRACE(sent);
    // Cleared on each pass, so the exact list of one call below counts the calls of this save
    // only.
    ports.tray->log.Clear();
    page.PrivacyPINHash = sent;
    // An empty language is stored as "system", and the tray is told that value rather than the
    // empty one.
    page.Language = "";
    page.AutoStart = true;
    page.AutoSyncInterval = 7;
    ASSERT_TRUE(app->SavePreferences(page).has_value());
    models::AppPreferences stored = StoredPreferences();
    EXPECT_EQ(stored.PrivacyPINHash, verifier);
    EXPECT_EQ(stored.Language, "system");
    EXPECT_EQ(stored.AutoSyncInterval, 7);
    EXPECT_TRUE(ports.autostart->on);
    EXPECT_EQ(ports.tray->log.Calls(), std::vector<std::string>{"SetLanguage(system)"});
    EXPECT_TRUE(app->AutoSyncRunning()) << "the timer follows the new interval";
  }

  // A start-at-login entry that cannot be written does not fail the save.
  ports.autostart->fail_with = "failed to write the autostart entry";
  page.ListPreviewLines = 3;
  page.AutoStart = false;
  ASSERT_TRUE(app->SavePreferences(page).has_value());
  EXPECT_EQ(StoredPreferences().ListPreviewLines, 3);
  // Still on from the passes above: the failed write left the entry alone while the other
  // preferences were stored.
  EXPECT_TRUE(ports.autostart->on);

  // GetPreferences takes autoStart from the system, not from the database.
  EXPECT_TRUE(app->GetPreferences().AutoStart);
  EXPECT_TRUE(app->GetAutoStart());
}

TEST_F(AppSettings, SetAutoStartWritesTheSystemEntryFirst) {
  Start();
  ASSERT_TRUE(app->SetAutoStart(true).has_value());
  EXPECT_TRUE(ports.autostart->on);
  EXPECT_TRUE(StoredPreferences().AutoStart);

  ports.autostart->fail_with = "failed to write the autostart entry";
  // Unlike SavePreferences, this call reports the failed entry, and it stops before the database
  // is changed.
  Status s = app->SetAutoStart(false);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Text(), "failed to write the autostart entry");
  EXPECT_TRUE(StoredPreferences().AutoStart) << "the database keeps its value";

  app->SetTrayLanguage("zh-Hant");
  EXPECT_TRUE(ports.tray->log.Contains("SetLanguage(zh-Hant)"));
}

TEST_F(AppSettings, ThePINIsHashedAsTypedAndBlanksClearIt) {
  // Switched on before there is a PIN, so the case can see that setting one keeps the flag and
  // clearing it turns the flag off.
  StorePreferences([](models::AppPreferences& p) { p.LockOnLaunch = true; });
  Start();
  EXPECT_TRUE(app->VerifyPrivacyPIN("anything")) << "no PIN: nothing to unlock";
  EXPECT_TRUE(app->VerifyPrivacyPIN(""));

  ASSERT_TRUE(app->SetPrivacyPIN("2468 ").has_value());
  const std::string first = StoredPreferences().PrivacyPINHash;
  EXPECT_TRUE(StoredPreferences().LockOnLaunch) << "setting a PIN keeps lockOnLaunch";
  EXPECT_TRUE(app->VerifyPrivacyPIN("2468 "));
  EXPECT_FALSE(app->VerifyPrivacyPIN("2468")) << "the trailing blank is part of the PIN";
  EXPECT_EQ(app->GetPreferences().PrivacyPINHash, kPINSetPlaceholder);

  // Each setting gets its own salt.
  ASSERT_TRUE(app->SetPrivacyPIN("2468 ").has_value());
  EXPECT_NE(StoredPreferences().PrivacyPINHash, first);
  EXPECT_TRUE(app->VerifyPrivacyPIN("2468 "));

  // Blanks alone count as no PIN, whereas the blank after "2468" above was kept as part of one.
  ASSERT_TRUE(app->SetPrivacyPIN("   ").has_value());
  models::AppPreferences cleared = StoredPreferences();
  EXPECT_EQ(cleared.PrivacyPINHash, "");
  EXPECT_FALSE(cleared.LockOnLaunch);
  EXPECT_EQ(app->GetPreferences().PrivacyPINHash, "");
  // True because no PIN is stored any more, not because the old one still matches.
  EXPECT_TRUE(app->VerifyPrivacyPIN("2468 "));
}

TEST_F(AppSettings, WithoutAStoreNoPINIsTakenAsAbsent) {
  // A database that will not open may well hold a PIN.
  WriteFile(tmp / "corvane.db", "this is no SQLite database\n" + std::string(8192, 'x'));
  Start();
  ASSERT_FALSE(app->HasStore());
  // With an open store and no PIN the same call answers true. Here nobody can tell whether a PIN
  // exists, so the answer has to be false.
  EXPECT_FALSE(app->VerifyPrivacyPIN(""));
  EXPECT_FALSE(app->VerifyPrivacyPIN("2468"));
  EXPECT_EQ(app->GetPreferences().Language, "system") << "the defaults, no failure";
  Status s = app->SetPrivacyPIN("   ");
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().Is(ErrStoreNotOpen()));

  Dispatcher d(app);
  auto json = d.Call("VerifyPrivacyPIN", R"(["1"])");
  // The page gets a plain false as JSON, not an error, even though the store is missing.
  ASSERT_TRUE(json.has_value()) << json.error().Text();
  EXPECT_EQ(*json, "false");
}

}  // namespace
}  // namespace corvane::app
