/*
 * Turns a platform locale and an optional stored choice into one of the catalogue's language
 * codes, and orders the language picker. Codes are brought to canonical form before they are
 * compared, so a deprecated code meets its current one. inForce falls back to resolve when the
 * stored choice does not qualify, and choices asks resolve which of its two orders to use.
 */
#include "app/core/i18n/app_locales.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ql {

namespace {

// The countries whose users get Russian by default, each with its own language.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRussianCountries = {{
    {"RU", "ru"},
    {"UA", "uk"},
    {"KZ", "kk"},
    {"BY", "be"},
}};
// Tested apart from the country, so uk_PL gives Russian too, although PL is not among the
// countries above.
constexpr std::array<std::string_view, 4> kRussianLanguages = {"ru", "uk", "be", "kk"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kNames = {{
    {"ru", "Русский"},
    {"en", "English"},
    {"de", "Deutsch"},
    {"fr", "Français"},
    {"es", "Español"},
    {"it", "Italiano"},
    {"pt", "Português"},
    {"tr", "Türkçe"},
    {"uk", "Українська"},
    {"be", "Беларуская"},
    {"kk", "Қазақша"},
    {"zh", "中文"},
    {"ja", "日本語"},
    {"ko", "한국어"},
    {"ar", "العربية"},
}};

const std::vector<LocaleCode>& availableLocales() {
  static const std::vector<LocaleCode> locales = [] {
    std::vector<LocaleCode> out;
    for (const auto& code : AppLocales::available()) out.push_back({code, "", ""});
    return out;
  }();
  return locales;
}

}  // namespace

const std::vector<std::string>& AppLocales::available() {
  static const std::vector<std::string> codes = {"ru", "en", "de", "fr", "es", "it", "pt", "tr",
                                                 "uk", "be", "kk", "zh", "ja", "ko", "ar"};
  return codes;
}

bool AppLocales::isAvailable(std::string_view code) {
  // A full locale such as "de_AT" is not a bare language code: its canonical form is empty, so the
  // answer is false.
  const std::string canon = canonicalLanguageCode(code);
  return std::find(available().begin(), available().end(), canon) != available().end();
}

std::string AppLocales::resolve(const LocaleCode& locale) { return resolve(locale, availableLocales()); }

std::string AppLocales::resolve(const LocaleCode& locale, const std::vector<LocaleCode>& available) {
  const LocaleCode canon = locale.canonical();
  // The country goes before the language: en_UA gives "ru" although English is available.
  for (const auto& [country, _] : kRussianCountries) {
    if (canon.country == country) return "ru";
  }
  if (std::find(kRussianLanguages.begin(), kRussianLanguages.end(), canon.language) != kRussianLanguages.end()) {
    return "ru";
  }
  for (const auto& candidate : available) {
    if (candidate.canonical().language == canon.language) return candidate.language;
  }
  return "en";
}

std::string AppLocales::name(std::string_view code) {
  const std::string canon = canonicalLanguageCode(code);
  for (const auto& [c, n] : kNames) {
    if (c == canon) return std::string(n);
  }
  return canon.empty() ? std::string(code) : canon;
}

std::vector<std::string> AppLocales::choices(const LocaleCode& platform) {
  std::vector<std::string> list;
  auto add = [&list](std::string_view code) {
    // Codes outside the catalogue are dropped and a repeated one keeps its earlier place, so the
    // calls below need no checks of their own.
    if (!isAvailable(code)) return;
    const std::string canon = canonicalLanguageCode(code);
    if (std::find(list.begin(), list.end(), canon) == list.end()) list.push_back(canon);
  };
  const LocaleCode canon = platform.canonical();
  // uk_UA gives ru, uk, en, de and so on. uk_PL gives ru, en, de, with uk left at its catalogue
  // place, because only a matching country moves it up. de_AT gives de, en, ru, fr.
  if (resolve(platform) == "ru") {
    add("ru");
    for (const auto& [country, language] : kRussianCountries) {
      if (canon.country == country) add(language);
    }
    add("en");
  } else {
    add(canon.language);
    add("en");
    add("ru");
  }
  for (const auto& code : available()) add(code);
  return list;
}

std::string AppLocales::inForce(const std::optional<std::string>& stored, const std::optional<LocaleCode>& platform) {
  if (stored && isAvailable(*stored)) return canonicalLanguageCode(*stored);
  return resolve(platform.value_or(LocaleCode{"en", "", ""}));
}

}  // namespace ql
