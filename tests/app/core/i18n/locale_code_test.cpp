/*
 * Checks through tables of inputs and results how locale text, a QLocale and the environment
 * become a LocaleCode of language, script and territory, and how deprecated codes are replaced.
 * Parsing comes first, since the canonical form tests build their input with it. The environment
 * is passed in as a lookup function, so no test depends on the variables of the machine it runs
 * on.
 */
#include "app/core/i18n/locale_code.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <map>
#include <ostream>

namespace ql {

// GoogleTest finds this by argument-dependent lookup, which does not look into the unnamed
// namespace below, so it has to stay outside it.
void PrintTo(const LocaleCode& c, std::ostream* os) { *os << '"' << c.toString() << '"'; }

namespace {

struct ParseCase {
  const char* text;
  // nullopt means that parse must refuse the text.
  std::optional<LocaleCode> expected;
};

TEST(LocaleCodeTest, ParsesPosixAndTagForms) {
  // Encoding, modifier and variant are dropped, not turned into a script: "sr_RS@latin" gives sr
  // and RS with an empty script.
  const ParseCase cases[] = {
      {"en_US", LocaleCode{"en", "", "US"}},
      {"en-us", LocaleCode{"en", "", "US"}},
      {"de_DE.UTF-8", LocaleCode{"de", "", "DE"}},
      {"de_DE.UTF-8@euro", LocaleCode{"de", "", "DE"}},
      {"sr_RS@latin", LocaleCode{"sr", "", "RS"}},
      {"zh_Hant_TW", LocaleCode{"zh", "Hant", "TW"}},
      {"zh-hant-tw", LocaleCode{"zh", "Hant", "TW"}},
      {"es_419", LocaleCode{"es", "", "419"}},
      {"kk", LocaleCode{"kk", "", ""}},
      {"KK", LocaleCode{"kk", "", ""}},
      {"ca_ES_valencia", LocaleCode{"ca", "", "ES"}},
      {"C", std::nullopt},
      {"C.UTF-8", std::nullopt},
      {"POSIX", std::nullopt},
      {"", std::nullopt},
      {"e", std::nullopt},
      {"../../etc", std::nullopt},
      {"de DE", std::nullopt},
      {"de__DE", std::nullopt},
      {"рус", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocaleCode::parse(c.text), c.expected) << c.text;
  }
}

TEST(LocaleCodeTest, FromQtLocaleKeepsTheTerritory) {
  EXPECT_EQ(LocaleCode::fromQLocale(QLocale("uk_UA")), (LocaleCode{"uk", "", "UA"}));
  EXPECT_EQ(LocaleCode::fromQLocale(QLocale("en_US")), (LocaleCode{"en", "", "US"}));
  EXPECT_EQ(LocaleCode::fromQLocale(QLocale("kk_KZ")), (LocaleCode{"kk", "", "KZ"}));
  // The script stays empty here, although Qt itself gives this locale the Traditional Han script.
  EXPECT_EQ(LocaleCode::fromQLocale(QLocale("zh_TW")), (LocaleCode{"zh", "", "TW"}));
  // Qt's C locale comes out as plain English, while parse refuses the text "C".
  EXPECT_EQ(LocaleCode::fromQLocale(QLocale::c()), (LocaleCode{"en", "", ""}));
}

TEST(LocaleCodeTest, CanonicalFormReplacesDeprecatedCodes) {
  const std::map<std::string, std::string> cases = {
      {"iw", "he"},       {"in", "id"},       {"ji", "yi"},       {"jw", "jv"},
      {"mo", "ro"},       {"iw_IL", "he_IL"}, {"de_DD", "de_DE"}, {"fr_ZR", "fr_CD"},
      {"en_ua", "en_UA"}, {"ru_RU", "ru_RU"}, {"pt_BR", "pt_BR"}, {"zh_Hant_TW", "zh_Hant_TW"},
  };
  for (const auto& [in, out] : cases) {
    // The result of parse is dereferenced unchecked, so every key in the table must be text that
    // parses.
    EXPECT_EQ(LocaleCode::parse(in)->canonical().toString(), out) << in;
  }
}

TEST(LocaleCodeTest, CanonicalLanguageCodeOfBareCodes) {
  // An empty result means no bare language code; "de_DE" gives one too, although parse accepts it.
  const std::map<std::string, std::string> cases = {
      {"iw", "he"},
      {"mo", "ro"},
      {"DE", "de"},
      {"ru", "ru"},
      {"zh", "zh"},
      {"pl", "pl"},
      // Not a language code at all.
      {"", ""},
      {"d", ""},
      {"de_DE", ""},
      {"x y", ""},
      {"123", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(canonicalLanguageCode(in), out) << in;
}

TEST(LocaleCodeTest, PlatformLocaleFollowsTheCLibraryPrecedence) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> expected;
  };
  // An empty LC_ALL is passed over and LANG decides, but LC_ALL set to "C" ends the search with no
  // locale, even with LANG at de_DE.
  const Case cases[] = {
      {{{"LANG", "de_DE.UTF-8"}}, "de_DE"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_CA.UTF-8"}}, "fr_CA"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_CA.UTF-8"}, {"LC_ALL", "uk_UA.UTF-8"}}, "uk_UA"},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}}, "de_DE"},
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Answers as getenv does: null for an absent name, and an empty string for a variable set to
    // nothing.
    auto env = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    const auto got = platformLocale(env);
    EXPECT_EQ(got ? std::optional(got->toString()) : std::nullopt, c.expected);
  }
}

}  // namespace
}  // namespace ql
