/*
 * Turns the stored preferences text into a record and back, with one kv_settings row as its home.
 * Loading lays the row's text over the defaults through a table that ties each JSON key to a
 * struct member. Saving does not use that table: models::ToJson writes the document, so a key's
 * name has to agree in both places. ReadPreferences reports a store error, while LoadPreferences
 * turns it into defaults.
 */
#include "store/preferences.h"

#include <mutex>
#include <variant>

#include "common/json.h"
#include "models/json.h"
#include "store/errors.h"
#include "store/mail_store.h"

namespace corvane::store {

namespace {

using models::AppPreferences;

using Member = std::variant<std::string AppPreferences::*, bool AppPreferences::*, int AppPreferences::*>;

// The variant's alternative records the field's type, which later picks the JSON reader. A field
// of a fourth type needs an alternative here and its own branch in DecodePreferences.
struct Key {
  const char* name;
  Member member;
};

// Every key of the document with the field it fills.
const Key kKeys[] = {
    {"language", &AppPreferences::Language},
    {"appearance", &AppPreferences::Appearance},
    {"visualVibe", &AppPreferences::VisualVibe},
    {"listDensity", &AppPreferences::ListDensity},
    {"listPreviewLines", &AppPreferences::ListPreviewLines},
    {"listTitleFirst", &AppPreferences::ListTitleFirst},
    {"listDateGrouping", &AppPreferences::ListDateGrouping},
    {"listConversationFold", &AppPreferences::ListConversationFold},
    {"showListAvatars", &AppPreferences::ShowListAvatars},
    {"showListHighlights", &AppPreferences::ShowListHighlights},
    {"showAccountBadges", &AppPreferences::ShowAccountBadges},
    {"autoMarkReadDelay", &AppPreferences::AutoMarkReadDelay},
    {"autoSyncInterval", &AppPreferences::AutoSyncInterval},
    {"undoSendDelay", &AppPreferences::UndoSendDelay},
    {"blockTrackers", &AppPreferences::BlockTrackers},
    {"blockRemoteImages", &AppPreferences::BlockRemoteImages},
    {"closeToTray", &AppPreferences::CloseToTray},
    {"autoStart", &AppPreferences::AutoStart},
    {"lockOnLaunch", &AppPreferences::LockOnLaunch},
    {"privacyPinHash", &AppPreferences::PrivacyPINHash},
};

}  // namespace

// PrivacyPINHash is not assigned, so it keeps what a new AppPreferences holds.
AppPreferences DefaultPreferences() {
  AppPreferences p;
  p.Language = "system";
  p.Appearance = "system";
  p.VisualVibe = "swiss";
  p.ListDensity = "comfortable";
  p.ListPreviewLines = 1;
  p.ListTitleFirst = "sender";
  p.ListDateGrouping = true;
  p.ListConversationFold = false;
  p.ShowListAvatars = false;
  p.ShowListHighlights = false;
  p.ShowAccountBadges = true;
  p.AutoMarkReadDelay = 2;
  p.AutoSyncInterval = 3;
  p.UndoSendDelay = 5;
  p.BlockTrackers = true;
  p.BlockRemoteImages = false;
  p.CloseToTray = true;
  p.AutoStart = false;
  p.LockOnLaunch = false;
  return p;
}

AppPreferences DecodePreferences(std::string_view document) {
  AppPreferences p = DefaultPreferences();
  if (!document.empty()) {
    Result<Json> doc = ParseJson(document);
    if (doc && doc->is_object()) {
      for (const Key& key : kKeys) {
        // One reader per key: a reader stops at its first wrong kind, and a
        // wrong kind here must cost only that key.
        JsonFieldReader r(*doc, "AppPreferences");
        // Each reader writes straight into p, over the default. With {"autoSyncInterval": 10,
        // "closeToTray": "no"} the interval goes from 3 to 10, while CloseToTray stays true.
        std::visit(
            [&](auto member) {
              using T = std::remove_reference_t<decltype(p.*member)>;
              if constexpr (std::is_same_v<T, std::string>) r.Str(key.name, p.*member);
              else if constexpr (std::is_same_v<T, bool>) r.Bool(key.name, p.*member);
              else r.Int(key.name, p.*member);
            },
            key.member);
      }
    }
  }
  // Must follow the loop: a stored "" is a valid string and has already replaced the default
  // there.
  if (p.Language.empty()) p.Language = "system";
  return p;
}

Result<AppPreferences> MailStore::ReadPreferences() {
  auto reading = LockForReading();
  if (!reading) return Fail(reading.error());
  sqlite::Database& db = reading->db();
  auto stmt = db.Prepare("SELECT value FROM kv_settings WHERE key = 'preferences'");
  if (!stmt) return Fail(stmt.error());
  auto row = stmt->Step();
  if (!row) return Fail(row.error());
  if (!*row) return DefaultPreferences();  // never saved
  return DecodePreferences(stmt->Text(0));
}

// A failed read looks the same here as preferences never saved; a caller that must tell them apart
// uses ReadPreferences.
AppPreferences MailStore::LoadPreferences() {
  auto prefs = ReadPreferences();
  return prefs ? *prefs : DefaultPreferences();
}

Status MailStore::SavePreferences(const AppPreferences& prefs) {
  // Every key in its fixed order, privacyPinHash left out when empty.
  const std::string document = models::ToJson(prefs);
  // Taken only after the document is built, so the write lock covers just the statement.
  auto lock = LockOpen<WriteLock>();
  if (!lock) return Fail(lock.error());
  // The new text replaces the old one whole, without a merge, so keys that decoding ignored are
  // lost at the next save.
  return db_.Run("INSERT OR REPLACE INTO kv_settings(key, value) VALUES ('preferences', ?)", document);
}

}  // namespace corvane::store
