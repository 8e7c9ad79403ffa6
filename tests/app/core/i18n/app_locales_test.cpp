#include "app/core/i18n/app_locales.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace ql {
namespace {

LocaleCode L(const char* text) { return *LocaleCode::parse(text); }

const std::vector<std::string> kAll = {"ru", "en", "de", "fr", "es", "it", "pt", "tr",
                                       "uk", "be", "kk", "zh", "ja", "ko", "ar"};

TEST(AppLocalesTest, ResolveTable) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"en_US", "en"},
      {"fr_CA", "fr"},
      {"pt_BR", "pt"},
      {"zh_TW", "zh"},
      {"zh_Hant_TW", "zh"},
      {"de_AT", "de"},
      {"ja_JP", "ja"},
      {"ar_EG", "ar"},
      {"tr", "tr"},
      // The countries first, whatever the language.
      {"en_UA", "ru"},
      {"de_KZ", "ru"},
      {"be_BY", "ru"},
      {"en_RU", "ru"},
      {"fr_BY", "ru"},
      {"en_ua", "ru"},
      // Then the languages, wherever the device is.
      {"kk", "ru"},
      {"uk_PL", "ru"},
      {"be", "ru"},
      {"ru_DE", "ru"},
      // Languages the catalogue lacks.
      {"pl_PL", "en"},
      {"nl", "en"},
      {"sv_SE", "en"},
      // Deprecated codes compare in their current form: iw is Hebrew, which
      // the catalogue lacks; a retired East German region is Germany.
      {"iw", "en"},
      {"iw_IL", "en"},
      {"en_DD", "en"},
      {"de_DD", "de"},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(AppLocales::resolve(L(locale)), expected) << locale;
  }
}

TEST(AppLocalesTest, ResolveMatchesOnlyTheGivenAvailableLanguages) {
  const std::vector<LocaleCode> available = {L("de"), L("fr")};
  EXPECT_EQ(AppLocales::resolve(L("fr_CA"), available), "fr");
  EXPECT_EQ(AppLocales::resolve(L("es_ES"), available), "en");
  // Russian for the countries and languages needs no entry in the list.
  EXPECT_EQ(AppLocales::resolve(L("en_KZ"), available), "ru");
  // A deprecated code in the list matches its current form.
  EXPECT_EQ(AppLocales::resolve(L("he_IL"), {L("iw")}), "iw");
}

TEST(AppLocalesTest, ChoicesTable) {
  const std::map<std::string, std::vector<std::string>> cases = {
      {"uk_UA", {"ru", "uk", "en", "de", "fr", "es", "it", "pt", "tr", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"de_DE", {"de", "en", "ru", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"pl_PL", {"en", "ru", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"ru_RU", {"ru", "en", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"en_KZ", {"ru", "kk", "en", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "zh", "ja", "ko", "ar"}},
      {"be_BY", {"ru", "be", "en", "de", "fr", "es", "it", "pt", "tr", "uk", "kk", "zh", "ja", "ko", "ar"}},
      // Russian by language, outside the four countries: no country language.
      {"uk_PL", {"ru", "en", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko", "ar"}},
      {"ar_SA", {"ar", "en", "ru", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko"}},
      {"en_US", {"en", "ru", "de", "fr", "es", "it", "pt", "tr", "uk", "be", "kk", "zh", "ja", "ko", "ar"}},
  };
  for (const auto& [locale, expected] : cases) {
    EXPECT_EQ(AppLocales::choices(L(locale.c_str())), expected) << locale;
  }
}

// Whatever the platform reports, the picker lists each language once and the
// default rule lands on one of them.
TEST(AppLocalesTest, EveryQtLocaleGivesAllFifteenOnceAndAnAvailableDefault) {
  std::vector<std::string> sorted = kAll;
  std::sort(sorted.begin(), sorted.end());
  const auto locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
  ASSERT_GT(locales.size(), 100);
  for (const QLocale& q : locales) {
    const LocaleCode locale = LocaleCode::fromQLocale(q);
    auto list = AppLocales::choices(locale);
    std::sort(list.begin(), list.end());
    ASSERT_EQ(list, sorted) << locale.toString();
    ASSERT_TRUE(AppLocales::isAvailable(AppLocales::resolve(locale))) << locale.toString();
  }
}

TEST(AppLocalesTest, NativeNames) {
  const std::map<std::string, std::string> cases = {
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
      // Any other code shows as itself, in canonical form.
      {"pl", "pl"},
      {"iw", "he"},
      {"DE", "Deutsch"},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(AppLocales::name(code), name) << code;
}

TEST(AppLocalesTest, LanguageInForce) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<const char*> platform;
    const char* expected;
  };
  const Case cases[] = {
      // A stored choice wins over the platform.
      {"de", "ru_RU", "de"},
      // Nothing stored: the default rule on the platform's locale.
      {std::nullopt, "ru_RU", "ru"},
      {std::nullopt, "fr_CA", "fr"},
      {std::nullopt, "pl_PL", "en"},
      // No platform locale: English.
      {std::nullopt, std::nullopt, "en"},
      // A stored code the catalogue lacks, or that is no code at all, falls
      // back to the default rule instead of leaving the views without texts.
      {"pl", "fr_FR", "fr"},
      {"he", "uk_UA", "ru"},
      {"", "de_DE", "de"},
      {"<b>x</b>", "de_DE", "de"},
      // Stored in another case: compared in canonical form.
      {"EN", "ru_RU", "en"},
  };
  for (const auto& c : cases) {
    std::optional<LocaleCode> platform;
    if (c.platform) platform = L(*c.platform);
    EXPECT_EQ(AppLocales::inForce(c.stored, platform), c.expected)
        << c.stored.value_or("(none)") << " / " << c.platform.value_or("(none)");
  }
}

}  // namespace
}  // namespace ql
