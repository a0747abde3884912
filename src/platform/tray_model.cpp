#include "platform/tray_model.h"

#include <cstdlib>

#include "common/strings.h"
#include "common/utf8.h"

namespace corvane::platform {

namespace {

// The dash is U+2014, the dot U+00B7, the ellipsis U+2026, the star U+2605;
// the Chinese tooltip uses full-width parentheses.
constexpr TrayStrings kZhHansStrings{
    "Corvane — 后台收信中（点击打开）",
    "Corvane · %d 封未读邮件",
    "打开 Corvane",
    "撰写新邮件",
    "立即同步全部邮箱",
    "检查更新…",
    "★ 立即重启更新 (v%s)",
    "退出 Corvane",
};

constexpr TrayStrings kJaStrings{
    "Corvane — バックグラウンド受信中",
    "Corvane · 未読 %d 件",
    "Corvane を開く",
    "新規メールを作成",
    "すべて同期",
    "アップデートを確認…",
    "★ 再起動して更新 (v%s)",
    "Corvane を終了",
};

constexpr TrayStrings kEnStrings{
    "Corvane — Running in background",
    "Corvane · %d unread",
    "Open Corvane",
    "Compose New Email",
    "Sync All Accounts",
    "Check for Updates…",
    "★ Restart to Update (v%s)",
    "Quit Corvane",
};

// The language part of a locale name such as "zh_TW.UTF-8@radical" or a
// LANGUAGE entry such as "pt_BR", lower-cased.
std::string PrimaryLanguage(std::string_view locale) {
  size_t end = locale.find_first_of("_.@-");
  return ToLowerASCII(locale.substr(0, end == std::string_view::npos ? locale.size() : end));
}

TrayLanguage LanguageOfPrimary(std::string_view primary) {
  if (primary == "zh") return TrayLanguage::kZhHans;
  if (primary == "ja") return TrayLanguage::kJa;
  return TrayLanguage::kEn;
}

std::string EnvOrEmpty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

std::string_view TrayLanguageCode(TrayLanguage lang) {
  switch (lang) {
    case TrayLanguage::kZhHans:
      return "zh-Hans";
    case TrayLanguage::kJa:
      return "ja";
    case TrayLanguage::kEn:
      break;
  }
  return "en";
}

LocaleEnvironment LocaleEnvironment::FromProcess() {
  return LocaleEnvironment{EnvOrEmpty("LANGUAGE"), EnvOrEmpty("LC_ALL"), EnvOrEmpty("LC_MESSAGES"),
                           EnvOrEmpty("LANG")};
}

TrayLanguage SystemTrayLanguage(const LocaleEnvironment& env) {
  std::string_view locale;
  for (const std::string* v : {&env.lc_all, &env.lc_messages, &env.lang}) {
    if (!v->empty()) {
      locale = *v;
      break;
    }
  }
  // gettext takes LANGUAGE only when a real locale is chosen: under "C" the
  // programs of the session speak English whatever LANGUAGE says.
  if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C.")) return TrayLanguage::kEn;
  for (const std::string& entry : Split(env.language, ":")) {
    if (!entry.empty()) return LanguageOfPrimary(PrimaryLanguage(entry));
  }
  return LanguageOfPrimary(PrimaryLanguage(locale));
}

TrayLanguage ResolveTrayLanguage(std::string_view setting, const LocaleEnvironment& env) {
  std::string s = ToLower(TrimSpace(setting));
  if (s.empty() || s == "system") return SystemTrayLanguage(env);
  if (s.starts_with("zh")) return TrayLanguage::kZhHans;
  if (s.starts_with("ja")) return TrayLanguage::kJa;
  return TrayLanguage::kEn;
}

const TrayStrings& TrayStringsFor(TrayLanguage lang) {
  switch (lang) {
    case TrayLanguage::kZhHans:
      return kZhHansStrings;
    case TrayLanguage::kJa:
      return kJaStrings;
    case TrayLanguage::kEn:
      break;
  }
  return kEnStrings;
}

std::string CutToUTF16Units(std::string_view text, size_t max_units) {
  text = text.substr(0, text.find('\0'));
  std::string out;
  size_t units = 0;
  for (size_t i = 0; i < text.size();) {
    auto [cp, len] = utf8::Decode(text.substr(i));
    size_t need = cp != utf8::kInvalid && cp >= 0x10000 ? 2 : 1;
    if (need > max_units - units) break;
    units += need;
    if (cp == utf8::kInvalid) {
      utf8::Append(out, utf8::kReplacement);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::string FormatTrayTooltip(const TrayStrings& strings, int64_t unread) {
  if (unread <= 0) return CutToUTF16Units(strings.idleTooltip, kTrayTooltipUnits);
  return CutToUTF16Units(ReplaceAll(strings.unreadTooltip, "%d", std::to_string(unread)), kTrayTooltipUnits);
}

std::string TrimUpdateVersion(std::string_view version) { return std::string(TrimSpace(version)); }

std::vector<TrayMenuEntry> BuildTrayMenu(const TrayStrings& strings, std::string_view update_version) {
  std::string version = utf8::Sanitize(TrimUpdateVersion(update_version));
  std::vector<TrayMenuEntry> menu;
  auto item = [&menu](TrayCommand cmd, std::string text) { menu.push_back({false, cmd, std::move(text)}); };
  auto separator = [&menu] { menu.push_back({true, TrayCommand::kOpen, ""}); };
  if (!version.empty()) {
    // The version is put in place of the marker as plain text, never used as
    // a format, so a feed's version cannot reach a format directive.
    item(TrayCommand::kRestartUpdate, ReplaceAll(strings.restartUpdateItem, "%s", version));
    separator();
  }
  item(TrayCommand::kOpen, std::string(strings.openItem));
  item(TrayCommand::kCompose, std::string(strings.composeItem));
  item(TrayCommand::kSync, std::string(strings.syncItem));
  if (version.empty()) item(TrayCommand::kCheckUpdate, std::string(strings.checkUpdateItem));
  separator();
  item(TrayCommand::kQuit, std::string(strings.quitItem));
  return menu;
}

const std::function<void()>* TrayCallbackFor(const TrayCallbacks& callbacks, int command_id) {
  switch (static_cast<TrayCommand>(command_id)) {
    case TrayCommand::kOpen:
      return &callbacks.onOpen;
    case TrayCommand::kSync:
      return &callbacks.onSync;
    case TrayCommand::kQuit:
      return &callbacks.onQuit;
    case TrayCommand::kCheckUpdate:
      return &callbacks.onCheckUpdate;
    case TrayCommand::kCompose:
      return &callbacks.onCompose;
    case TrayCommand::kRestartUpdate:
      return &callbacks.onApplyUpdate;
  }
  return nullptr;
}

TrayBalloon CutTrayBalloon(std::string_view title, std::string_view text) {
  return TrayBalloon{CutToUTF16Units(title, kTrayBalloonTitleUnits), CutToUTF16Units(text, kTrayBalloonTextUnits)};
}

TrayBalloon NewMailBalloon(int64_t count, std::string_view account_name, std::string_view account_email,
                           std::string_view latest_subject) {
  std::string_view name = account_name.empty() ? account_email : account_name;
  std::string text;
  if (name.empty()) {
    text = latest_subject;
  } else if (latest_subject.empty()) {
    text = name;
  } else {
    text = std::string(name) + " · " + std::string(latest_subject);
  }
  return CutTrayBalloon("Corvane (" + std::to_string(count) + ")", text);
}

}  // namespace corvane::platform
