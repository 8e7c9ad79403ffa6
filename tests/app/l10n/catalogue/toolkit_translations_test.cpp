#include "app/l10n/catalogue/toolkit_translations.h"

#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "catalogue_data.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string_view>

namespace ql {
namespace {

QString qtCancel() { return QCoreApplication::translate("QPlatformTheme", "Cancel"); }

// The toolkit's cancel label follows the catalogue's language, and where Qt
// has a translation it is the catalogue's own cancel text.
TEST(ToolkitTranslationsTest, FollowsTheCatalogueLanguage) {
  ToolkitTranslations toolkit;
  for (const char* code : {"de", "ru", "fr", "es", "it", "ja", "ko", "tr", "uk", "zh", "pt", "ar"}) {
    ASSERT_TRUE(toolkit.setLanguage(code)) << code << ": Qt's translation is missing (qt6-translations-l10n)";
    EXPECT_EQ(toolkit.installed(), code);
    // Arabic is the one language whose catalogue cancel text is not Qt's.
    if (std::string_view(code) == "ar") {
      EXPECT_NE(qtCancel(), "Cancel");
    } else {
      EXPECT_EQ(qtCancel(), createAppLocalizations(code)->commonCancel()) << code;
    }
  }
  // Qt has nothing for Belarusian and Kazakh: its labels go back to English
  // rather than staying in the previous language.
  EXPECT_FALSE(toolkit.setLanguage("kk"));
  EXPECT_EQ(qtCancel(), "Cancel");
  ASSERT_TRUE(toolkit.setLanguage("de"));
  EXPECT_FALSE(toolkit.setLanguage("en"));
  EXPECT_EQ(qtCancel(), "Cancel");
  EXPECT_EQ(toolkit.installed(), "");
}

// The shared table of the toolkit's labels holds the words of Qt's own
// dialog buttons, so a dialog's OK, Cancel and Close read the same whether
// Qt or the catalogue labels them.
TEST(ToolkitTranslationsTest, TheLabelTableHoldsQtsButtonWords) {
  const auto labels = test::toolkitLabels();
  ToolkitTranslations toolkit;
  for (auto code : kCatalogueLanguages) {
    const std::string lang(code);
    if (!toolkit.setLanguage(code) && lang != "en") continue;  // Belarusian and Kazakh: no Qt translation
    for (const auto& [label, source] : {std::pair{"ok", "OK"}, {"cancel", "Cancel"}, {"close", "Close"}}) {
      EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", source).toStdString(), labels.at(label).at(lang))
          << label << " (" << lang << ")";
    }
  }
}

TEST(ToolkitTranslationsTest, GoingAwayRemovesTheTranslation) {
  {
    ToolkitTranslations toolkit;
    ASSERT_TRUE(toolkit.setLanguage("de"));
    EXPECT_EQ(qtCancel(), "Abbrechen");
  }
  EXPECT_EQ(qtCancel(), "Cancel");
}

}  // namespace
}  // namespace ql
