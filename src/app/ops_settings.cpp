// Rules, contacts, templates, preferences and the privacy PIN: mostly calls
// passed to the store, plus new identifiers for rules and templates, start
// at login through its port, the tray's language, the auto-sync timer and
// the PIN verifier, which only SetPrivacyPIN writes and which never leaves
// this side.
#include "app/app.h"
#include "common/utf8.h"
#include "models/ids.h"
#include "security/pin_hash.h"
#include "store/preferences.h"

namespace corvane::app {

// ---- Rules ----

Result<std::vector<models::MailRule>> App::GetRules() {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  return store->FetchRules();
}

Result<models::MailRule> App::SaveRule(const models::MailRule& rule) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  models::MailRule saved = rule;
  if (saved.ID.empty()) saved.ID = models::ids::NewRecordID();
  if (auto done = store->UpsertRule(saved); !done) return Fail(done.error());
  // The record as the page sent it, times included, with its identifier.
  return saved;
}

Status App::DeleteRule(const std::string& rule_id) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  return store->DeleteRule(rule_id);
}

Result<int64_t> App::RunRulesNow() {
  auto engine = currentEngine();
  if (!engine) return Fail(ErrStoreNotOpen());
  auto changed = engine->RunRulesNow();
  if (!changed) return Fail(changed.error());
  // A rule may have marked mail read or moved it out of an inbox.
  if (*changed > 0) refreshTrayUnread();
  return int64_t{*changed};
}

// ---- Contacts ----

Result<std::vector<models::ContactSummary>> App::GetContacts() {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  return store->FetchContacts();
}

Result<bool> App::ToggleVIPContact(const std::string& address) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  return store->ToggleVIPContact(address);
}

// ---- Templates ----

Result<std::vector<models::MailTemplate>> App::GetTemplates() {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  // Fills only an empty table, so templates the user deleted stay deleted
  // while any remain; a failure here still lists what is there.
  (void)store->EnsureBuiltInTemplates();
  return store->FetchTemplates();
}

Result<models::MailTemplate> App::SaveTemplate(const models::MailTemplate& tmpl) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  models::MailTemplate saved = tmpl;
  if (saved.ID.empty()) saved.ID = models::ids::NewRecordID();
  if (auto done = store->UpsertTemplate(saved); !done) return Fail(done.error());
  return saved;
}

Status App::DeleteTemplate(const std::string& template_id) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  return store->DeleteTemplate(template_id);
}

// ---- Preferences ----

models::AppPreferences App::GetPreferences() {
  auto store = currentStore();
  // Without a store: the defaults, so that the caller still gets a record.
  return preferencesForPage(store ? store->LoadPreferences() : store::DefaultPreferences());
}

Status App::SavePreferences(const models::AppPreferences& prefs) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  models::AppPreferences saved = prefs;
  if (saved.Language.empty()) saved.Language = "system";
  // The page holds only a placeholder for the verifier; saving preferences
  // never sets, changes or clears the PIN.
  auto stored = store->ReadPreferences();
  if (!stored) return Fail(stored.error());
  saved.PrivacyPINHash = stored->PrivacyPINHash;
  if (auto done = store->SavePreferences(saved); !done) return done;
  // The preferences are saved: a start-at-login entry that cannot be
  // written does not fail the call.
  (void)ports_.autostart->Set(saved.AutoStart);
  ports_.tray->SetLanguage(saved.Language);
  restartAutoSyncTimer();
  return Ok();
}

bool App::GetAutoStart() { return ports_.autostart->Get(); }

Status App::SetAutoStart(bool on) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  auto prefs = store->ReadPreferences();
  if (!prefs) return Fail(prefs.error());
  // The system's entry first: when it cannot be written the stored value
  // stays as it was.
  if (auto done = ports_.autostart->Set(on); !done) return done;
  prefs->AutoStart = on;
  return store->SavePreferences(*prefs);
}

void App::SetTrayLanguage(const std::string& language) { ports_.tray->SetLanguage(language); }

// ---- Privacy PIN ----

Status App::SetPrivacyPIN(const std::string& pin) {
  auto store = currentStore();
  if (!store) return Fail(ErrStoreNotOpen());
  auto read = store->ReadPreferences();
  if (!read) return Fail(read.error());
  models::AppPreferences prefs = std::move(*read);
  if (TrimSpace(pin).empty()) {
    // No PIN, so nothing to lock the window with at launch.
    prefs.PrivacyPINHash.clear();
    prefs.LockOnLaunch = false;
  } else {
    // The PIN exactly as typed: blanks around it are part of it.
    prefs.PrivacyPINHash = security::HashPIN(pin);
  }
  return store->SavePreferences(prefs);
}

bool App::VerifyPrivacyPIN(const std::string& pin) {
  auto store = currentStore();
  // Without a store, or with preferences that cannot be read (a move closed
  // the store meanwhile, another program holds the database), nobody can
  // tell whether a PIN is set: the lock screen stays shut.
  if (!store) return false;
  auto prefs = store->ReadPreferences();
  if (!prefs) return false;
  if (prefs->PrivacyPINHash.empty()) return true;  // no PIN: nothing to unlock
  return security::VerifyPIN(pin, prefs->PrivacyPINHash);
}

}  // namespace corvane::app
