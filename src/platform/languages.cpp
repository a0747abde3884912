/*
 * Turns POSIX locale variables into an ordered list of language tags without duplicates.
 * PreferredLanguages picks the message locale, walks LANGUAGE when that applies, and passes each
 * entry through LocaleToLanguageTag, whose empty result means "skip this one". It reads the
 * environment only through the function it is given.
 */
#include "platform/languages.h"

#include <algorithm>

namespace corvane::platform {
namespace {

bool IsAlpha(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

bool IsCLocale(std::string_view locale) {
  // Without a "." or "@" the search gives npos, and substr then keeps the whole name.
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  return base == "C" || base == "POSIX";
}

}  // namespace

std::string LocaleToLanguageTag(std::string_view locale) {
  if (IsCLocale(locale)) return "";
  // language[_territory][.codeset][@modifier]
  const std::string_view base = locale.substr(0, locale.find_first_of(".@"));
  const size_t sep = base.find_first_of("_-");
  const std::string_view lang = base.substr(0, sep);
  if (!IsAlpha(lang) || lang.size() < 2 || lang.size() > 3) return "";
  std::string tag;
  // Case is changed by ASCII arithmetic, so the result doesn't depend on the process's own locale.
  for (char c : lang) tag += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (sep != std::string_view::npos) {
    const std::string_view region = base.substr(sep + 1);
    // Other regions are dropped and the language kept: "es_419" gives "es".
    if (IsAlpha(region) && region.size() == 2) {
      tag += '-';
      for (char c : region) tag += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  return tag;
}

std::vector<std::string> PreferredLanguages(const std::function<std::string(const char*)>& getenv) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = getenv(name);
    if (!locale.empty()) break;
  }
  std::vector<std::string> tags;
  auto add = [&tags](std::string_view entry) {
    std::string tag = LocaleToLanguageTag(entry);
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  };
  // gettext ignores LANGUAGE when the locale is "C": programs then speak
  // their untranslated language.
  if (!locale.empty() && !IsCLocale(locale)) {
    const std::string list = getenv("LANGUAGE");
    size_t start = 0;
    // An empty list still runs once, with an empty entry that add drops. After the last entry
    // start is size + 1, which ends the loop.
    while (start <= list.size()) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      add(std::string_view(list).substr(start, end - start));
      start = end + 1;
    }
  }
  // With LANG "de_DE.UTF-8" and LANGUAGE "de:en" the result is "de", "en", "de-DE".
  add(locale);
  return tags;
}

}  // namespace corvane::platform
