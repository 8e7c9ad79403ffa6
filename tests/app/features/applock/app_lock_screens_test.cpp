// The lock as the shell wires it in: the gate around a route showing the
// lock settings page, both view-models published by AppLockScreens, the
// lifecycle taken from the view's own window.
#include "app/features/applock/app_lock_screens.h"

#include "app/core/state/error_log.h"
#include "tests/app/core/applock/app_lock_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ql::test {
namespace {

class ScreensTest : public AppLockTest {
 protected:
  void TearDown() override {
    harness.reset();
    QTest::qWait(50);
    screens.reset();
  }
  bool has(const char* name) { return harness->find(QString::fromLatin1(name)) != nullptr; }

  ManualTimerSource timers{clock};
  std::shared_ptr<ErrorLog> errors = std::make_shared<ErrorLog>();
  std::unique_ptr<ViewHarness> harness = std::make_unique<ViewHarness>();
  std::unique_ptr<AppLockScreens> screens;
};

TEST_F(ScreensTest, GateAndSettingsPageWorkTogetherInOneView) {
  load();
  wait(controller().setPin("1234"));
  screens = std::make_unique<AppLockScreens>(controller(), harness->view(), harness->localization(),
                                             AppLockScreens::Options{errors, &timers, nullptr});
  ASSERT_TRUE(harness->loadQml(R"(
import QtQuick
import Quillon.AppLock
AppLockGate {
    gate: AppLock.gate
    content: Component { AppLockSettingsPage { viewModel: AppLock.settings } }
}
)")) << harness->errors().join('\n').toStdString();
  ASSERT_TRUE(has("appLockSettingsPage"));

  // "Lock now" on the page covers it with the lock screen; the PIN opens
  // the page again.
  harness->click(harness->find("appLockLockNow"));
  ASSERT_TRUE(harness->waitFor([&] { return has("appLockScreen"); }));
  EXPECT_FALSE(has("appLockSettingsPage"));
  ASSERT_TRUE(harness->waitFor([&] { return harness->find("appLockPin")->hasActiveFocus(); }));
  QTest::keyClicks(&harness->view(), "1234");
  QTest::keyClick(&harness->view(), Qt::Key_Return);
  ASSERT_TRUE(harness->waitFor([&] { return has("appLockSettingsPage"); }));

  // The idle timeout runs on the gate's timer.
  wait(controller().setTimeout(1));
  timers.advance(70'000);
  ASSERT_TRUE(harness->waitFor([&] { return has("appLockScreen"); }));
  ASSERT_TRUE(wait(controller().unlockWithPin("1234")));

  // Minimising the view's window locks.
  harness->view().setWindowState(Qt::WindowMinimized);
  ASSERT_TRUE(harness->waitFor([&] { return controller().state().locked; }));
  harness->view().setWindowState(Qt::WindowNoState);
  EXPECT_TRUE(harness->waitFor([&] { return has("appLockScreen"); }));
  EXPECT_TRUE(errors->entries().empty());
}

}  // namespace
}  // namespace ql::test
