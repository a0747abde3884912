/*
 * Table-driven checks of the tray's wording, menu and command dispatch, comparing plain values
 * with no window or tray icon involved. A setting and the session's locale variables resolve to a
 * language, the language picks a string table, and that table feeds the tooltip and menu builders.
 * The numeric command identifiers tie two tests together: the menu rows show which identifier each
 * entry carries, and the dispatch test shows which callback that identifier reaches, so a changed
 * identifier has to change in both. Cutting to UTF-16 units is checked alone and again through the
 * balloon texts.
 */
#include "platform/tray_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::platform {
namespace {

// Sets LANG alone. The braces are positional (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), and the cases
// that spell out all four values rely on that order too.
LocaleEnvironment Lang(std::string lang) { return LocaleEnvironment{"", "", "", std::move(lang)}; }

// Settings match whatever their case or surrounding blanks. One that names an unsupported language
// gives English and does not fall back to the session: "fr-FR" under a zh_CN session is "en". An
// empty entry in LANGUAGE is skipped, so ":zh_CN:en" yields zh-Hans.
TEST(TrayLanguage, SettingAndSessionLocale) {
  struct Case {
    const char* setting;
    LocaleEnvironment env;
    const char* want;
  };
  const Case cases[] = {
      // "system" and empty follow the session.
      {"system", Lang("zh_TW.UTF-8"), "zh-Hans"},  // Traditional Chinese too
      {"system", Lang("zh_CN.GB18030"), "zh-Hans"},
      {"system", Lang("de_DE.UTF-8"), "en"},
      {"", Lang("ja_JP.UTF-8"), "ja"},
      {"  System\t", Lang("ja_JP"), "ja"},
      {"system", {"", "", "", ""}, "en"},
      {"system", Lang("C.UTF-8"), "en"},
      {"system", {"", "en_US.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8"}, "en"},  // LC_ALL first
      {"system", {"", "", "ja_JP.UTF-8", "zh_CN.UTF-8"}, "ja"},             // then LC_MESSAGES
      {"system", {"ja:en", "", "", "en_US.UTF-8"}, "ja"},                   // LANGUAGE before the locale
      {"system", {":zh_CN:en", "", "", "en_US.UTF-8"}, "zh-Hans"},
      {"system", {"zh_CN", "", "", "C"}, "en"},  // LANGUAGE is ignored under "C"
      {"system", Lang("ZH_hk"), "zh-Hans"},
      // A setting wins over the session.
      {"zh-CN", Lang("ja_JP.UTF-8"), "zh-Hans"},
      {"ZH-tw", Lang("en_US"), "zh-Hans"},
      {"zh_Hant_HK", Lang("en_US"), "zh-Hans"},
      {" zh ", Lang("en_US"), "zh-Hans"},
      {"JA", Lang("zh_CN"), "ja"},
      {"ja-JP", Lang("zh_CN"), "ja"},
      {"fr-FR", Lang("zh_CN"), "en"},
      {"en", Lang("ja_JP"), "en"},
      {"klingon", Lang("ja_JP"), "en"},
  };
  for (const Case& c : cases) {
    // The message prints all four variables because any of them may have decided the result.
    EXPECT_EQ(TrayLanguageCode(ResolveTrayLanguage(c.setting, c.env)), c.want)
        << "setting '" << c.setting << "', LANGUAGE '" << c.env.language << "', LC_ALL '" << c.env.lc_all
        << "', LC_MESSAGES '" << c.env.lc_messages << "', LANG '" << c.env.lang << "'";
  }
}

// Zero and negative counts both give the idle text, so -4 reads like 0. Larger counts are printed
// in full without digit grouping.
TEST(TrayTooltip, IdleOrCountInEachLanguage) {
  struct Case {
    TrayLanguage lang;
    int64_t count;
    const char* want;
  };
  const Case cases[] = {
      {TrayLanguage::kEn, 0, "Corvane \u2014 Running in background"},
      {TrayLanguage::kEn, -4, "Corvane \u2014 Running in background"},
      {TrayLanguage::kEn, 3, "Corvane \u00b7 3 unread"},
      {TrayLanguage::kEn, 1234567, "Corvane \u00b7 1234567 unread"},
      {TrayLanguage::kZhHans, 0, "Corvane \u2014 后台收信中\uff08点击打开\uff09"},
      {TrayLanguage::kZhHans, 3, "Corvane \u00b7 3 封未读邮件"},
      {TrayLanguage::kJa, 0, "Corvane \u2014 バックグラウンド受信中"},
      {TrayLanguage::kJa, 12, "Corvane \u00b7 未読 12 件"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTrayTooltip(TrayStringsFor(c.lang), c.count), c.want)
        << TrayLanguageCode(c.lang) << " " << c.count;
  }
}

// The menu as rows: "[id] text" for an item, "---" for a separator.
std::vector<std::string> Rows(const std::vector<TrayMenuEntry>& menu) {
  std::vector<std::string> out;
  for (const TrayMenuEntry& e : menu) {
    // The separator flag is tested first, so whatever command or text a separator carries never
    // shows up in its row.
    out.push_back(e.separator ? "---" : "[" + std::to_string(static_cast<int>(e.command)) + "] " + e.text);
  }
  return out;
}

// The English menu with an update entry of this text first.
std::vector<std::string> EnglishUpdateMenu(const std::string& restart_row) {
  // A ready update changes more than the first row: a separator follows it and the "Check for
  // Updates" entry disappears, giving seven rows where the plain menu has six.
  return {restart_row,
          "---",
          "[1001] Open Corvane",
          "[1005] Compose New Email",
          "[1002] Sync All Accounts",
          "---",
          "[1003] Quit Corvane"};
}

// Rows stand in display order, which is not identifier order: 1005 comes second.
const std::vector<std::string> kEnglishMenuRows = {"[1001] Open Corvane",      "[1005] Compose New Email",
                                                   "[1002] Sync All Accounts", "[1004] Check for Updates\u2026",
                                                   "---",                      "[1003] Quit Corvane"};

TEST(TrayMenu, WithAndWithoutAReadyUpdate) {
  struct Case {
    const char* name;
    TrayLanguage lang;
    std::string version;
    std::vector<std::string> want;
  };
  // The version is trimmed before it is tested for emptiness, so blanks alone give the plain menu.
  // A byte that is not valid UTF-8 turns into U+FFFD in the label.
  const Case cases[] = {
      {"no update", TrayLanguage::kEn, "", kEnglishMenuRows},
      {"blanks only are no update", TrayLanguage::kEn, " \t\n", kEnglishMenuRows},
      {"update version trimmed", TrayLanguage::kEn, "  4.2.0 \n",
       EnglishUpdateMenu("[1006] \u2605 Restart to Update (v4.2.0)")},
      {"chinese update",
       TrayLanguage::kZhHans,
       "4.2.0",
       {"[1006] \u2605 立即重启更新 (v4.2.0)", "---", "[1001] 打开 Corvane", "[1005] 撰写新邮件",
        "[1002] 立即同步全部邮箱", "---", "[1003] 退出 Corvane"}},
      {"japanese without update",
       TrayLanguage::kJa,
       "",
       {"[1001] Corvane を開く", "[1005] 新規メールを作成", "[1002] すべて同期", "[1004] アップデートを確認\u2026",
        "---", "[1003] Corvane を終了"}},
      {"a version is text, never a format", TrayLanguage::kEn, "%s%d%n",
       EnglishUpdateMenu("[1006] \u2605 Restart to Update (v%s%d%n)")},
      {"invalid bytes of a feed's version", TrayLanguage::kEn, "4.\xff",
       EnglishUpdateMenu("[1006] \u2605 Restart to Update (v4.\ufffd)")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rows(BuildTrayMenu(TrayStringsFor(c.lang), c.version)), c.want) << c.name;
  }
}

TEST(TrayMenu, EachCommandRunsItsOwnAction) {
  std::vector<std::string> ran;
  // The name is captured by value because the inner lambda outlives this call; the list is shared
  // by reference, so all callbacks record into the same one.
  auto rec = [&ran](const char* name) { return [&ran, name] { ran.push_back(name); }; };
  // Filled by position, in an order that differs from the identifiers: 1002 must reach the third
  // member, "sync".
  TrayCallbacks callbacks{rec("open"), rec("compose"), rec("sync"), rec("check"), rec("apply"), rec("quit")};
  const std::pair<int, const char*> cases[] = {{1001, "open"},  {1002, "sync"},    {1003, "quit"},
                                               {1004, "check"}, {1005, "compose"}, {1006, "apply"}};
  for (const auto& [id, name] : cases) {
    // Starting empty makes the comparison below prove that exactly one callback ran, and only
    // once.
    ran.clear();
    const auto* cb = TrayCallbackFor(callbacks, id);
    // Must be an assertion that stops the test, since the pointer is dereferenced next.
    ASSERT_NE(cb, nullptr) << id;
    (*cb)();
    EXPECT_EQ(ran, std::vector<std::string>{name}) << id;
  }
  // A dismissed menu answers 0; no other identifier is a command.
  for (int id : {0, 1000, 1007, -1}) EXPECT_EQ(TrayCallbackFor(callbacks, id), nullptr) << id;
}

// The string constructor can only repeat a single byte, while these characters take three or four
// in UTF-8.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TrayTexts, CutAtUTF16Units) {
  const std::string emoji = "\U0001F600";  // two UTF-16 units
  struct Case {
    const char* name;
    // A std::string rather than a char pointer, so that the case with an embedded NUL keeps all
    // its 14 bytes.
    std::string text;
    size_t units;
    std::string want;
  };
  // The limit counts UTF-16 units, not bytes: "a" plus 127 pairs is 1 + 254 = 255 and fits. After
  // 254 letters a pair would need 256, so it is left out whole and the result is one unit short.
  // Cutting stops there, even if a later "b" would still fit.
  const Case cases[] = {
      {"fits exactly", std::string(255, 'a'), 255, std::string(255, 'a')},
      {"one too many", std::string(256, 'a'), 255, std::string(255, 'a')},
      {"CJK counts one unit per character", Repeat("封", 300), 255, Repeat("封", 255)},
      {"pairs that fill the field", "a" + Repeat(emoji, 127), 255, "a" + Repeat(emoji, 127)},
      {"a pair is never split", std::string(254, 'a') + emoji, 255, std::string(254, 'a')},
      {"a pair after a cut pair is dropped too", std::string(254, 'a') + emoji + "b", 255, std::string(254, 'a')},
      {"invalid bytes become one replacement each", "ok\xff\xfe", 63, "ok\ufffd\ufffd"},
      {"a cut sequence is one replacement", "ab\xe5\xb0", 63, "ab\ufffd\ufffd"},
      {"text ends at NUL", std::string("visible\0hidden", 14), 63, "visible"},
      {"empty", "", 63, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(CutToUTF16Units(c.text, c.units), c.want) << c.name;
}

TEST(TrayBalloonTexts, NewMailFallbacksAndCuts) {
  struct Case {
    const char* name;
    int64_t count;
    std::string account_name, account_email, subject;
    std::string want_title, want_text;
  };
  // The address stands in only when the name is empty, and the dot appears only between two
  // non-empty parts. In the long case "W · " takes 4 units, leaving 251 of the 255 for the
  // subject.
  const Case cases[] = {
      {"name and subject", 3, "Work", "me@work.test", "Quarterly report", "Corvane (3)", "Work · Quarterly report"},
      {"address when the name is empty", 1, "", "me@work.test", "Hello", "Corvane (1)", "me@work.test · Hello"},
      {"subject alone without either", 2, "", "", "Hello", "Corvane (2)", "Hello"},
      {"name alone without a subject", 5, "Work", "me@work.test", "", "Corvane (5)", "Work"},
      {"nothing at all", 1, "", "", "", "Corvane (1)", ""},
      {"long subject cut to 255 units", 1, "W", "", std::string(400, 's'), "Corvane (1)",
       "W · " + std::string(251, 's')},
  };
  for (const Case& c : cases) {
    TrayBalloon b = NewMailBalloon(c.count, c.account_name, c.account_email, c.subject);
    EXPECT_EQ(b.title, c.want_title) << c.name;
    EXPECT_EQ(b.text, c.want_text) << c.name;
  }
  // Titles have a smaller limit than texts: 70 letters come back as 63.
  TrayBalloon cut = CutTrayBalloon(std::string(70, 't'), "x");
  EXPECT_EQ(cut.title, std::string(63, 't'));
}

}  // namespace
}  // namespace corvane::platform
