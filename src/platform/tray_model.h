// What the tray icon says and offers, apart from any toolkit.
//
// The tray speaks Simplified Chinese, Japanese or English after the user's
// language setting ("system" follows the session's locale), shows the unread
// count of all inboxes as its tooltip, and offers a menu of six background
// actions. Everything here is pure: the live tray (system_tray.h) turns these
// values into the indicator's title and menu and into desktop notifications.
//
// Texts cross to the desktop as UTF-16 limited fields on some systems and as
// D-Bus strings on others; every text made here is valid UTF-8 (invalid bytes
// become U+FFFD) and is cut to its field's size in UTF-16 units, never inside
// a surrogate pair.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tray_actions.h"

namespace corvane::platform {

// The three languages the tray has texts for.
enum class TrayLanguage { kZhHans, kJa, kEn };

// "zh-Hans", "ja" or "en".
std::string_view TrayLanguageCode(TrayLanguage lang);

// The locale variables that decide the session's message language, in the
// order gettext reads them: LANGUAGE (a colon-separated list, ignored when
// the locale is "C" or "POSIX"), then the first set of LC_ALL, LC_MESSAGES
// and LANG.
struct LocaleEnvironment {
  std::string language;
  std::string lc_all;
  std::string lc_messages;
  std::string lang;

  // The variables of this process, read now.
  static LocaleEnvironment FromProcess();
};

// The session's message language: a primary language "zh" (Traditional
// Chinese included) gives Simplified Chinese, "ja" Japanese, anything else
// (and no locale at all) English.
TrayLanguage SystemTrayLanguage(const LocaleEnvironment& env);

// The language a setting stands for: trimmed and lower-cased; empty or
// "system" follows env; a setting beginning with "zh" is Simplified Chinese,
// one beginning with "ja" Japanese; anything else English.
TrayLanguage ResolveTrayLanguage(std::string_view setting, const LocaleEnvironment& env);

// The eight texts of one language. unreadTooltip holds "%d" for the count,
// restartUpdateItem "%s" for the version.
struct TrayStrings {
  std::string_view idleTooltip;
  std::string_view unreadTooltip;
  std::string_view openItem;
  std::string_view composeItem;
  std::string_view syncItem;
  std::string_view checkUpdateItem;
  std::string_view restartUpdateItem;
  std::string_view quitItem;
};

const TrayStrings& TrayStringsFor(TrayLanguage lang);

// Field sizes in UTF-16 units, without the terminating zero.
inline constexpr size_t kTrayTooltipUnits = 127;
inline constexpr size_t kTrayBalloonTitleUnits = 63;
inline constexpr size_t kTrayBalloonTextUnits = 255;

// text as valid UTF-8 (each invalid byte as U+FFFD), ending before its first
// NUL, with at most max_units UTF-16 units: a character that would not fit
// whole (a supplementary character needs two) is left out with all after it.
std::string CutToUTF16Units(std::string_view text, size_t max_units);

// idleTooltip for a count of 0 or less, else unreadTooltip with the count;
// cut to kTrayTooltipUnits.
std::string FormatTrayTooltip(const TrayStrings& strings, int64_t unread);

// The menu commands with their identifiers.
enum class TrayCommand : int {
  kOpen = 1001,
  kSync = 1002,
  kQuit = 1003,
  kCheckUpdate = 1004,
  kCompose = 1005,
  kRestartUpdate = 1006,
};

// One menu row: a separator, or an item with its command and text.
struct TrayMenuEntry {
  bool separator = false;
  TrayCommand command = TrayCommand::kOpen;
  std::string text;

  bool operator==(const TrayMenuEntry&) const = default;
};

// The menu, top to bottom. With an update ready (update_version not empty
// after trimming): restart with the version, separator, open, compose,
// synchronise, separator, quit. Without: open, compose, synchronise, check,
// separator, quit.
std::vector<TrayMenuEntry> BuildTrayMenu(const TrayStrings& strings, std::string_view update_version);

// The version as the tray keeps it: trimmed of surrounding white space.
std::string TrimUpdateVersion(std::string_view version);

// The six actions the application hands the tray.
using TrayCallbacks = app::TrayActions;

// The action of a command; nullptr for an identifier that is no command.
const std::function<void()>* TrayCallbackFor(const TrayCallbacks& callbacks, int command_id);

// A notice's title and text, each cut to its field.
struct TrayBalloon {
  std::string title;
  std::string text;
};

TrayBalloon CutTrayBalloon(std::string_view title, std::string_view text);

// The new-mail notice: titled "Corvane (<count>)"; its text is the account's
// name (its address when the name is empty) and the latest subject joined by
// " · ", the subject alone without a name, the name alone without a subject.
TrayBalloon NewMailBalloon(int64_t count, std::string_view account_name, std::string_view account_email,
                           std::string_view latest_subject);

}  // namespace corvane::platform
