// The application's root view as the host shows it: the Material style, the
// product line inside the self-heal scope, the window's snack bar, the
// language switch, and QML errors reaching "ui-errors.log".
#include "app/ui/root/root_view.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/l10n/app_texts.h"
#include "app/l10n/catalogue/localization_scope.h"
#include "app/ui/kit/awaited_dialog.h"
#include "common/version.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qt_print.h"
#include "tests/support/time_scale.h"
#include "tests/support/ui/view_harness.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::findNamedObject;

class RootViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorReporter::Options options;
    options.folder = dir.path();
    reporter = std::make_unique<ErrorReporter>(options);
    test::waitFor(reporter->install(nullptr, nullptr));
    view = std::make_unique<RootView>(reporter.get(), LocaleCode{"en", {}, {}});
    view->resize(420, 720);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::qWait(200);
  }
  QObject* find(const char* name) {
    return findNamedObject(view->quickWindow()->contentItem(), QString::fromLatin1(name));
  }
  void save(const char* name) {
    const QString folder = QStringLiteral(QL_BIN_DIR "/../test-artifacts/ui");
    QDir().mkpath(folder);
    view->grabFramebuffer().save(folder + "/" + name + ".png");
  }

  QTemporaryDir dir;
  std::unique_ptr<ErrorReporter> reporter;
  std::unique_ptr<RootView> view;
};

TEST_F(RootViewTest, ShowsTheProductInsideTheSelfHealScopeAndItsSnackBar) {
  ASSERT_EQ(view->status(), QQuickWidget::Ready);
  QObject* label = find("productLabel");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->property("text").toString(), QStringLiteral("Quillon Link ") + productVersion());
  save("root-view");
  // A heal rebuilds what the scope shows.
  const QPointer<QObject> before = label;
  reporter->healNow();
  const int limit = 5000 * test::timeScale();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        QObject* rebuilt = find("productLabel");
        return rebuilt && rebuilt != before.data();
      },
      limit));

  view->showSnackBar("Connected", "Details");
  QObject* bar = find("appSnackBar");
  ASSERT_TRUE(bar);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->property("shown").toBool(); }, limit));
  save("root-view-snack-bar");
}

TEST_F(RootViewTest, LanguageSwitchReachesTheCatalogueTheTextsAndQtsLabels) {
  EXPECT_EQ(view->texts().catalogueLanguage(), "en");
  EXPECT_EQ(AppLocalizations::of(view.get()).localeName(), "en");
  view->setLanguage(LocaleCode{"ru", {}, {}});
  EXPECT_EQ(view->texts().catalogueLanguage(), "ru");
  EXPECT_EQ(AppLocalizations::of(view.get()).localeName(), "ru");
  EXPECT_EQ(view->texts().commonCancel(), createAppLocalizations("ru")->commonCancel());
  // Qt's own labels follow: its Russian "Cancel".
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

TEST_F(RootViewTest, QmlErrorsOfTheViewsReachTheErrorLog) {
  const auto answer = test::waitFor(askDialog(view.get(), QUrl("qrc:/Quillon/Ui/NoSuchDialog.qml"), {}));
  EXPECT_FALSE(answer);
  test::waitFor(reporter->flushed());
  QFile log(reporter->logPath());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains(" · UI · linux\n")) << text;
  EXPECT_TRUE(text.contains("NoSuchDialog.qml")) << text;
}

}  // namespace
}  // namespace ql
