// The catalogue in QML: a loaded view's texts, plain and with placeholders,
// follow the language of its localisation scope.
#include "app/l10n/catalogue/localization_scope.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

TEST(ViewTexts, ALoadedViewSwitchesItsTextsWithTheLanguage) {
  ViewHarness h;
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    Column {
        Label { objectName: "plain"; text: Texts.commonCancel }
        Label { objectName: "placeholder"; text: Texts.homeVpnHandoffMessage("Work") }
        Label { objectName: "plural"; text: Texts.sharePickCount(3) }
    }
}
)")) << h.errors().join('\n');
  auto texts = [&] {
    return QStringList{h.find("plain")->property("text").toString(), h.find("placeholder")->property("text").toString(),
                       h.find("plural")->property("text").toString()};
  };
  auto expected = [](const char* code) {
    auto c = createAppLocalizations(code);
    return QStringList{c->commonCancel(), c->homeVpnHandoffMessage("Work"), c->sharePickCount(3)};
  };
  EXPECT_EQ(texts(), expected("en"));
  h.localization().setLanguage(LocaleCode{"ru", {}, {}});
  h.settle(20);
  EXPECT_EQ(texts(), expected("ru"));
  EXPECT_NE(texts(), expected("en"));
  h.localization().setLanguage(LocaleCode{"de", {}, {}});
  h.settle(20);
  EXPECT_EQ(texts(), expected("de"));
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

}  // namespace
}  // namespace ql::test
