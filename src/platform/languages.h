// The languages the page sees in navigator.languages, from the POSIX locale
// variables, so that the page's "follow the system" language follows the
// desktop's. WebKit reports only what the window hands it
// (webkit_web_context_set_preferred_languages).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

// The locale's language as a BCP 47 tag: "zh_CN.UTF-8" -> "zh-CN",
// "en_GB@euro" -> "en-GB", "ja" -> "ja"; "C", "POSIX", "C.UTF-8" and
// anything that is not a language code give the empty text.
std::string LocaleToLanguageTag(std::string_view locale);

// By the gettext rules: the message locale is LC_ALL, else LC_MESSAGES, else
// LANG (the first that is set and not empty). When it is not "C"/"POSIX",
// LANGUAGE (a colon-separated priority list) comes first; then the message
// locale itself. Tags are converted as above, duplicates and empty ones
// dropped. An empty list leaves WebKit's default in place. getenv is handed
// in for tests.
std::vector<std::string> PreferredLanguages(const std::function<std::string(const char*)>& getenv);

}  // namespace corvane::platform
