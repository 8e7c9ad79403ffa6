#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "catalogue_data.h"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <map>
#include <memory>

namespace ql {
namespace {

using test::catalogueTexts;
using test::fill;

std::unique_ptr<AppLocalizations> catalogue(std::string_view code) {
  auto c = createAppLocalizations(code);
  EXPECT_NE(c, nullptr) << code;
  return c;
}

QString q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Every language's generated text is byte for byte the text of the data files.
TEST(MessagesTest, TextsWithoutPlaceholdersAreTheDataTexts) {
  const auto texts = catalogueTexts();
  const std::vector<std::pair<const char*, QString (AppLocalizations::*)() const>> messages = {
      {"commonCancel", &AppLocalizations::commonCancel},
      {"homeVpnHandoffConfirm", &AppLocalizations::homeVpnHandoffConfirm},
      {"homeVpnHandoffTitle", &AppLocalizations::homeVpnHandoffTitle},
      {"language", &AppLocalizations::language},
      {"languageSystem", &AppLocalizations::languageSystem},
  };
  for (auto lang : kCatalogueLanguages) {
    const auto c = catalogue(lang);
    for (const auto& [key, member] : messages) {
      const auto& data = texts.at(key).at(std::string(lang));
      EXPECT_EQ(((*c).*member)(), q(data.get<std::string>())) << key << " " << lang;
    }
  }
}

TEST(MessagesTest, EnglishAndRussianAsGiven) {
  const auto en = catalogue("en");
  const auto ru = catalogue("ru");
  EXPECT_EQ(en->homeVpnHandoffTitle(), "VPN is on another account");
  EXPECT_EQ(ru->homeVpnHandoffTitle(), QStringLiteral("VPN в другом аккаунте"));
  EXPECT_EQ(en->homeVpnHandoffMessage("Work"),
            "Account Work is currently connected. Disconnect it and connect this one?");
  EXPECT_EQ(ru->homeVpnHandoffMessage("Work"),
            QStringLiteral("Сейчас подключён аккаунт Work. Отключить его и подключить этот?"));
  EXPECT_EQ(en->homeVpnHandoffConfirm(), "Switch");
  EXPECT_EQ(ru->homeVpnHandoffConfirm(), QStringLiteral("Переключить"));
  EXPECT_EQ(en->commonCancel(), "Cancel");
  EXPECT_EQ(ru->commonCancel(), QStringLiteral("Отмена"));
  EXPECT_EQ(en->languageSystem(), "System language");
  EXPECT_EQ(ru->languageSystem(), QStringLiteral("Язык системы"));
}

// Text placeholders go in as they are: no trimming, escaping or quoting, in
// every language.
TEST(MessagesTest, TextPlaceholdersAreInsertedUnchanged) {
  const auto texts = catalogueTexts();
  const std::vector<std::string> values = {
      "\"Home\" 'PC'", "two\nlines", "  leading and trailing  ", "<b>bold</b> &amp;", "{account}", "", "Ёж 🦔",
  };
  for (auto lang : kCatalogueLanguages) {
    const auto c = catalogue(lang);
    for (const auto& v : values) {
      const std::string expected = fill(texts.at("homeVpnHandoffMessage").at(std::string(lang)), "account", v);
      EXPECT_EQ(c->homeVpnHandoffMessage(q(v)), q(expected)) << lang << " " << v;
    }
  }
}

TEST(MessagesTest, IntegersArePlainDecimal) {
  const auto en = catalogue("en");
  EXPECT_EQ(en->sharePickCount(0), "0 items");
  EXPECT_EQ(en->sharePickCount(12345), "12345 items");
  EXPECT_EQ(en->sharePickCount(-5), "-5 items");
  EXPECT_EQ(en->sharePickCount(1234567890123), "1234567890123 items");
  // No grouping in languages that group digits either.
  EXPECT_EQ(catalogue("de")->sharePickCount(12345), "12345 Elemente");
  EXPECT_EQ(catalogue("ru")->sharePickCount(12345), QStringLiteral("12345 объектов"));
  EXPECT_EQ(catalogue("fr")->sharePickCount(-5), QStringLiteral("-5 éléments"));
}

TEST(MessagesTest, PluralFormsNamedByTheTexts) {
  const auto en = catalogue("en");
  const auto ru = catalogue("ru");
  EXPECT_EQ(en->sharePickCount(1), "1 item");
  EXPECT_EQ(en->sharePickCount(0), "0 items");
  EXPECT_EQ(en->sharePickCount(2), "2 items");
  EXPECT_EQ(ru->sharePickCount(1), QStringLiteral("1 объект"));
  EXPECT_EQ(ru->sharePickCount(21), QStringLiteral("21 объект"));
  EXPECT_EQ(ru->sharePickCount(2), QStringLiteral("2 объекта"));
  EXPECT_EQ(ru->sharePickCount(3), QStringLiteral("3 объекта"));
  EXPECT_EQ(ru->sharePickCount(0), QStringLiteral("0 объектов"));
  EXPECT_EQ(ru->sharePickCount(5), QStringLiteral("5 объектов"));
  EXPECT_EQ(ru->sharePickCount(11), QStringLiteral("11 объектов"));
  // Arabic's zero form is a word without the number.
  const QString arZero = catalogue("ar")->sharePickCount(0);
  EXPECT_FALSE(arZero.contains('0'));
  EXPECT_FALSE(arZero.isEmpty());
}

// sharePickCount in every language for a spread of counts: the form is the
// one the language's data gives for the count's category under ICU's CLDR
// rules (explicit zero/one/two forms first for 0, 1 and 2), "other" when the
// data has no such form.
TEST(MessagesTest, PluralChoiceFollowsIcu) {
  const auto texts = catalogueTexts();
  for (auto lang : kCatalogueLanguages) {
    const auto c = catalogue(lang);
    const auto& forms = texts.at("sharePickCount").at(std::string(lang));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(std::string(lang).c_str()), status));
    ASSERT_TRUE(U_SUCCESS(status)) << lang;
    for (int n : {0, 1, 2, 3, 5, 11, 21, 100, 101}) {
      std::string category;
      if (n == 0 && forms.contains("zero")) {
        category = "zero";
      } else if (n == 1 && forms.contains("one")) {
        category = "one";
      } else if (n == 2 && forms.contains("two")) {
        category = "two";
      } else {
        rules->select(n).toUTF8String(category);
        if (!forms.contains(category)) category = "other";
      }
      const std::string expected = fill(forms.at(category).get<std::string>(), "count", std::to_string(n));
      EXPECT_EQ(c->sharePickCount(n), q(expected)) << lang << " " << n << " (" << category << ")";
    }
  }
}

// The forms each language gives: Russian, Ukrainian and Belarusian one, few,
// many and other; Arabic all six; the western languages one and other; the
// rest a single form (Turkish and Kazakh nouns do not change after numbers).
TEST(MessagesTest, EachLanguageGivesItsPluralForms) {
  const auto texts = catalogueTexts();
  const std::vector<std::string> slavic = {"few", "many", "one", "other"};
  const std::vector<std::string> western = {"one", "other"};
  const std::vector<std::string> single = {"other"};
  const std::map<std::string, std::vector<std::string>> expected = {
      {"ru", slavic},  {"uk", slavic},  {"be", slavic},  {"ar", {"few", "many", "one", "other", "two", "zero"}},
      {"en", western}, {"de", western}, {"es", western}, {"fr", western},
      {"it", western}, {"pt", western}, {"ja", single},  {"ko", single},
      {"zh", single},  {"tr", single},  {"kk", single},
  };
  for (const auto& [lang, forms] : expected) {
    std::vector<std::string> given;
    for (const auto& [category, _] : texts.at("sharePickCount").at(lang).items()) given.push_back(category);
    std::sort(given.begin(), given.end());
    EXPECT_EQ(given, forms) << lang;
  }
}

}  // namespace
}  // namespace ql
