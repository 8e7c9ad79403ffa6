/*
 * Checks how a locale leads to a message catalogue: by direct lookup, which throws for a language
 * without texts, by the lookup for code outside the views, which falls back to English, through
 * the delegate, and through scopes attached to QObjects. Expected values are written out here, and
 * the tests share no state, only the helper that parses locale literals. Several tests compare a
 * translated label besides the locale name, since a catalogue could report the right name and
 * still hold another language's texts.
 */
#include "app/l10n/catalogue/app_localizations_delegate.h"
#include "app/l10n/catalogue/localization_scope.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "catalogue_data.h"

#include <QObject>

#include <gtest/gtest.h>

namespace ql {
namespace {

// The parse result is dereferenced unchecked, so pass only text that parses as a locale. Malformed
// input such as "not a code" is tested as a plain stored string instead.
LocaleCode L(const char* text) { return *LocaleCode::parse(text); }

TEST(LookupTest, LanguageOnlyCounts) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"de_AT", "de"},      {"de", "de"},    {"pt_BR", "pt"}, {"pt_PT", "pt"}, {"zh_TW", "zh"},
      {"zh_Hant_TW", "zh"}, {"zh_CN", "zh"}, {"en_US", "en"}, {"ru_UA", "ru"}, {"uk", "uk"},
      {"be_BY", "be"},      {"kk_KZ", "kk"}, {"ar_EG", "ar"}, {"ja_JP", "ja"}, {"ko_KR", "ko"},
      {"tr_TR", "tr"},      {"es_MX", "es"}, {"fr_CA", "fr"}, {"it_CH", "it"},
  };
  for (const auto& [locale, code] : cases) {
    const auto catalogue = lookupAppLocalizations(L(locale));
    EXPECT_EQ(catalogue->localeName(), code) << locale;
  }
  // The right class, not only the right name.
  EXPECT_EQ(lookupAppLocalizations(L("de_AT"))->commonCancel(), "Abbrechen");
  EXPECT_EQ(lookupAppLocalizations(L("pt_BR"))->commonCancel(), "Cancelar");
  EXPECT_EQ(lookupAppLocalizations(L("zh_TW"))->commonCancel(), QStringLiteral("取消"));
}

TEST(LookupTest, UnsupportedLanguagesFailWithTheLocaleNamed) {
  for (const char* locale : {"pl", "pl_PL", "iw", "he_IL", "nl_BE", "sv"}) {
    const LocaleCode code = L(locale);
    try {
      lookupAppLocalizations(code);
      // Reached only when the lookup did not throw. It records the failure without ending the
      // test, so the remaining locales are still tried.
      ADD_FAILURE() << locale << " was accepted";
    } catch (const UnsupportedLocaleError& e) {
      const std::string prefix =
          "AppLocalizations.delegate failed to load unsupported locale \"" + code.toString() + "\". ";
      EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
      // Only the length is checked, more than 20 characters past the prefix, so the second
      // sentence can be reworded freely.
      EXPECT_GT(std::string(e.what()).size(), prefix.size() + 20) << "the second sentence is missing";
    }
  }
}

TEST(LookupTest, SupportedLocalesInAlphabeticalOrder) {
  std::vector<std::string> codes;
  for (const auto& l : supportedLocales()) {
    EXPECT_TRUE(l.country.empty() && l.script.empty());
    codes.push_back(l.language);
  }
  // Comparing whole vectors checks order as well as membership: a new language needs its code here
  // at its sorted place.
  EXPECT_EQ(codes, (std::vector<std::string>{"ar", "be", "de", "en", "es", "fr", "it", "ja", "kk", "ko", "pt", "ru",
                                             "tr", "uk", "zh"}));
}

// A stored choice cuts off the platform language even when it is unusable: "pl" stored on a
// "de_DE" platform gives "en", not "de".
TEST(LookupTest, OutsideTheViewTree) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<const char*> platform;
    const char* expected;
  };
  const Case cases[] = {
      // No choice and a platform language the catalogue lacks: English.
      {std::nullopt, "pl_PL", "en"},
      {std::nullopt, "de_AT", "de"},
      // No default-language rule outside the views: Ukrainian stays Ukrainian.
      {std::nullopt, "uk_UA", "uk"},
      {std::nullopt, std::nullopt, "en"},
      // The stored choice wins; one the catalogue lacks gives English.
      {"fr", "ru_RU", "fr"},
      {"pl", "de_DE", "en"},
      {"iw", "de_DE", "en"},
      {"not a code", "de_DE", "en"},
  };
  for (const auto& c : cases) {
    std::optional<LocaleCode> platform;
    if (c.platform) platform = L(*c.platform);
    EXPECT_EQ(appLocalizationsOutsideViews(c.stored, platform)->localeName(), c.expected)
        << c.stored.value_or("(none)") << " / " << c.platform.value_or("(none)");
  }
  // Texts, not only the name: the tray's cancel label in English.
  EXPECT_EQ(appLocalizationsOutsideViews(std::nullopt, L("pl_PL"))->commonCancel(), "Cancel");
}

TEST(DelegateTest, SupportAndLoading) {
  const AppLocalizationsDelegate delegate;
  for (const char* locale : {"ar", "de_AT", "pt_BR", "zh_TW", "kk_KZ"}) EXPECT_TRUE(delegate.isSupported(L(locale)));
  for (const char* locale : {"pl", "iw", "he", "nl_NL"}) EXPECT_FALSE(delegate.isSupported(L(locale)));
  EXPECT_EQ(delegate.load(L("fr_CA"))->localeName(), "fr");
  EXPECT_FALSE(delegate.shouldReload(AppLocalizationsDelegate()));
}

TEST(LocalizationScopeTest, NearestScopeAndLanguageChanges) {
  QObject root;
  QObject screen(&root);
  QObject button(&screen);
  LocalizationScope* scope = LocalizationScope::install(&root, L("de"));
  // The button has no scope of its own, so the lookup has to climb from button to screen to root.
  EXPECT_EQ(AppLocalizations::of(&button).commonCancel(), "Abbrechen");
  EXPECT_EQ(AppLocalizations::of(&root).localeName(), "de");

  int changes = 0;
  QObject::connect(scope, &LocalizationScope::changed, [&] { ++changes; });
  // The address is kept because equal texts could not tell a reloaded German catalogue from the
  // one already in place.
  const AppLocalizations* before = &scope->catalogue();
  scope->setLanguage(L("de_CH"));  // same language: nothing reloads
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(&scope->catalogue(), before);
  scope->setLanguage(L("ru"));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(AppLocalizations::of(&button).commonCancel(), QStringLiteral("Отмена"));

  // A nested scope wins below it.
  LocalizationScope::install(&screen, L("ja"));
  EXPECT_EQ(AppLocalizations::of(&button).localeName(), "ja");
  EXPECT_EQ(AppLocalizations::of(&root).localeName(), "ru");

  // Without a parent or a scope there is nothing to find, and the lookup throws instead of falling
  // back to English.
  QObject orphan;
  EXPECT_THROW(AppLocalizations::of(&orphan), std::logic_error);
}

}  // namespace
}  // namespace ql
