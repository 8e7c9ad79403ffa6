// The gate and its lock screen in a view, driven with real mouse and key
// events; a PNG of each state checked goes to <build>/test-artifacts/app_lock/.
#include "tests/app/features/applock/lock_view_fixture.h"
#include "tests/support/qt_print.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

constexpr qint64 kSecond = 1000;

TEST_F(GateTest, ShowsProgressThenTheFailureViewAndRetries) {
  store(settings::kAppLockPinRecord, pbkdf2Record());
  secure.setFailing(true);
  showGate();
  // Not loaded yet: only the progress view.
  EXPECT_TRUE(shown(find("appLockProgress")));
  EXPECT_FALSE(shown(find("appLockFailure")));
  EXPECT_EQ(find("contentPage"), nullptr);
  png("gate-loading");

  load();
  harness.settle(50);
  EXPECT_FALSE(shown(find("appLockProgress")));
  ASSERT_TRUE(shown(find("appLockFailure")));
  EXPECT_EQ(prop(find("appLockFailureText"), "text").toString(), "Failed to load data. Pull down to refresh.");
  EXPECT_EQ(prop(find("appLockRetry"), "text").toString(), "Retry");
  EXPECT_EQ(find("contentPage"), nullptr);
  EXPECT_EQ(find("appLockScreen"), nullptr);
  png("gate-load-failed");

  // A failed retry shows the failure again; a good one the lock screen.
  harness.click(find("appLockRetry"));
  ASSERT_TRUE(harness.waitFor([&] { return !model->retrying(); }));
  EXPECT_TRUE(shown(find("appLockFailure")));
  secure.setFailing(false);
  harness.click(find("appLockRetry"));
  ASSERT_TRUE(harness.waitFor([&] { return find("appLockScreen") != nullptr; }));
  EXPECT_FALSE(shown(find("appLockFailure")));
  EXPECT_EQ(find("contentPage"), nullptr);
}

TEST_F(GateTest, WithoutAPinShowsTheContent) {
  load();
  showGate();
  EXPECT_TRUE(shown(find("contentPage")));
  EXPECT_EQ(find("appLockScreen"), nullptr);
  // Losing the window without a PIN changes nothing.
  lifecycle.move(AppLifecycleState::hidden);
  harness.settle(50);
  EXPECT_TRUE(shown(find("contentPage")));
}

// With a PIN the application starts on the lock screen: its texts, the
// field focused and masked. A wrong PIN empties and focuses the field and
// shows "Wrong PIN" until the next character; the right one opens the
// content, built afresh.
TEST_F(GateTest, UnlocksWithTheRightPin) {
  load();
  wait(controller().setPin("2468"));
  showGate();
  QPointer<QQuickItem> before = find("contentPage");
  ASSERT_TRUE(before);
  controller().lock();
  harness.settle(50);
  EXPECT_TRUE(before.isNull()) << "the content stays while locked";
  ASSERT_TRUE(find("appLockScreen"));
  EXPECT_EQ(prop(find("appLockTitle"), "text").toString(), "The app is locked");
  EXPECT_EQ(prop(find("appLockSignIn"), "text").toString(), "Sign in");
  EXPECT_FALSE(shown(find("appLockBiometrics")));
  QQuickItem* field = find("appLockPin");
  ASSERT_TRUE(harness.waitFor([&] { return field->hasActiveFocus(); }));
  type("13");
  EXPECT_EQ(prop(field, "displayText").toString(), QString::fromUtf8("••"));
  png("lock-screen");

  QTest::keyClick(&harness.view(), Qt::Key_Backspace);
  QTest::keyClick(&harness.view(), Qt::Key_Backspace);
  enterPin("1357");
  EXPECT_EQ(prop(field, "text").toString(), "");
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(prop(find("appLockPinError"), "text").toString(), "Wrong PIN");
  EXPECT_TRUE(shown(find("appLockPinError")));
  png("lock-screen-wrong-pin");
  type("2");
  EXPECT_FALSE(shown(find("appLockPinError")));

  type("468");
  harness.click(find("appLockSignIn"));
  ASSERT_TRUE(harness.waitFor([&] { return find("contentPage") != nullptr; }));
  EXPECT_EQ(find("appLockScreen"), nullptr);
  EXPECT_FALSE(controller().state().locked);
}

TEST_F(GateTest, SaysHowLongToWaitAfterRepeatedWrongPins) {
  store(settings::kAppLockPinRecord, pbkdf2Record());
  load();
  showGate();
  ASSERT_TRUE(harness.waitFor([&] { return find("appLockPin")->hasActiveFocus(); }));
  for (int i = 0; i < 4; ++i) enterPin("0000");
  EXPECT_EQ(prop(find("appLockPinError"), "text").toString(), "Wrong PIN");
  enterPin("0000");
  EXPECT_EQ(prop(find("appLockPinError"), "text").toString(), "Too many wrong PINs. Try again in 30 s");
  png("lock-screen-wait");
  clock.advance(20 * kSecond);
  enterPin("1234");  // refused unchecked while the wait runs
  EXPECT_EQ(prop(find("appLockPinError"), "text").toString(), "Too many wrong PINs. Try again in 10 s");
  clock.advance(10 * kSecond);
  enterPin("1234");
  EXPECT_TRUE(harness.waitFor([&] { return find("contentPage") != nullptr; }));
}

// A press, a wheel turn or a key over the content counts as activity (and
// still reaches the content); a pointer moving without a press does not.
TEST_F(GateTest, InputOverTheContentPostponesTheIdleLock) {
  load();
  wait(controller().setPin("1234"));
  wait(controller().setTimeout(1));
  showGate();
  QQuickItem* field = find("contentField");
  ASSERT_TRUE(field);
  const QPoint middle(harness.view().width() / 2, harness.view().height() / 2);
  struct Input {
    const char* name;
    std::function<void()> act;
    bool counts;
  };
  const std::vector<Input> inputs = {
      {"press", [&] { harness.click(field); }, true},
      {"wheel",
       [&] {
         QWheelEvent wheel(middle, harness.view().mapToGlobal(middle), {}, QPoint(0, -120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
         QCoreApplication::sendEvent(&harness.view(), &wheel);
       },
       true},
      {"key", [&] { type("a"); }, true},
      {"move", [&] { QTest::mouseMove(&harness.view(), middle + QPoint(30, 30)); }, false},
  };
  for (const Input& input : inputs) {
    SCOPED_TRACE(input.name);
    if (controller().state().locked) {
      ASSERT_TRUE(wait(controller().unlockWithPin("1234")));
      harness.settle(50);
      field = find("contentField");
      ASSERT_TRUE(field);
    }
    harness.click(field);  // focus for the key, and a fresh start of the idle time
    timers.advance(50 * kSecond);
    input.act();
    timers.advance(50 * kSecond);
    EXPECT_EQ(controller().state().locked, !input.counts);
  }
}

TEST_F(GateTest, TypedCharactersStillReachTheContent) {
  load();
  wait(controller().setPin("1234"));
  wait(controller().setTimeout(1));
  showGate();
  QQuickItem* field = find("contentField");
  harness.click(field);
  timers.advance(50 * kSecond);
  type("hello");
  EXPECT_EQ(prop(field, "text").toString(), "hello");
  timers.advance(50 * kSecond);
  EXPECT_FALSE(controller().state().locked);
  timers.advance(20 * kSecond);
  EXPECT_TRUE(controller().state().locked);
}

// Hidden, paused or detached locks at once (with a PIN); going inactive
// does not; coming back counts as activity.
TEST_F(GateTest, LocksWhenTheWindowGoesOutOfSight) {
  load();
  wait(controller().setPin("1234"));
  wait(controller().setTimeout(1));
  showGate();
  for (AppLifecycleState state : {AppLifecycleState::hidden, AppLifecycleState::paused, AppLifecycleState::detached}) {
    ASSERT_FALSE(controller().state().locked);
    lifecycle.move(state);
    harness.settle(50);
    EXPECT_TRUE(controller().state().locked);
    EXPECT_TRUE(find("appLockScreen"));
    ASSERT_TRUE(wait(controller().unlockWithPin("1234")));
  }
  lifecycle.move(AppLifecycleState::inactive);
  EXPECT_FALSE(controller().state().locked);

  timers.advance(50 * kSecond);
  lifecycle.move(AppLifecycleState::resumed);
  timers.advance(50 * kSecond);
  EXPECT_FALSE(controller().state().locked);
}

// The biometrics button: only with the switch on and the authenticator
// available (and not while that answer is pending); one prompt however
// often it is pressed; a refusal leaves the PIN usable and says nothing.
TEST_F(GateTest, OffersTheSystemAuthenticatorOncePerPress) {
  store(settings::kAppLockPinRecord, pbkdf2Record());
  seed(std::string(settings::kAppLockBiometrics.key), true);
  authenticator.holdPrompts = true;
  authenticator.holdQuestions = true;
  load();
  showGate();
  QQuickItem* button = find("appLockBiometrics");
  ASSERT_TRUE(button);
  harness.settle(50);
  EXPECT_FALSE(shown(button)) << "shown before the authenticator answered";
  authenticator.answerQuestions();
  ASSERT_TRUE(harness.waitFor([&] { return shown(button); }));
  EXPECT_EQ(authenticator.prompts().size(), 0u) << "no prompt before a press";
  png("lock-screen-biometrics");

  harness.click(button);
  harness.click(button);
  QMetaObject::invokeMethod(model.get(), "unlockByBiometrics");
  harness.settle(50);
  EXPECT_EQ(authenticator.prompts().size(), 1u);
  EXPECT_EQ(authenticator.prompts()[0].reason, "Unlock with a fingerprint or your face; the PIN stays as a fallback");
  EXPECT_FALSE(prop(button, "enabled").toBool());
  EXPECT_TRUE(shown(find("appLockBiometricsBusy")));
  png("lock-screen-biometrics-running");

  authenticator.answerPrompt(false);
  ASSERT_TRUE(harness.waitFor([&] { return prop(button, "enabled").toBool(); }));
  EXPECT_FALSE(shown(find("appLockPinError")));
  EXPECT_TRUE(controller().state().locked);

  harness.click(button);
  harness.settle(50);
  authenticator.answerPrompt(true);
  ASSERT_TRUE(harness.waitFor([&] { return find("contentPage") != nullptr; }));
  EXPECT_EQ(authenticator.prompts().size(), 2u);
}

// Whether the biometrics button shows once the authenticator has answered.
class BiometricsButtonTest : public GateTest {
 protected:
  bool buttonShownAfterTheAnswer(bool switchOn, bool supported) {
    store(settings::kAppLockPinRecord, pbkdf2Record());
    seed(std::string(settings::kAppLockBiometrics.key), switchOn);
    authenticator.supported = supported;
    load();
    showGate();
    EXPECT_TRUE(harness.waitFor([&] { return authenticator.questions() > 0; }));
    harness.settle(100);
    return shown(find("appLockBiometrics"));
  }
};

TEST_F(BiometricsButtonTest, IsAbsentWithTheSwitchOff) { EXPECT_FALSE(buttonShownAfterTheAnswer(false, true)); }
TEST_F(BiometricsButtonTest, IsAbsentWithoutAnAuthenticator) { EXPECT_FALSE(buttonShownAfterTheAnswer(true, false)); }
TEST_F(BiometricsButtonTest, IsThereWithBoth) { EXPECT_TRUE(buttonShownAfterTheAnswer(true, true)); }

TEST(WindowLifecycle, FollowsTheWindowItIsShownIn) {
  QWidget top;
  top.resize(200, 200);
  auto* view = new QWidget(&top);
  view->resize(100, 100);
  WindowLifecycle lifecycle(view);
  std::vector<AppLifecycleState> seen;
  QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [&](AppLifecycleState s) { seen.push_back(s); });
  top.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
  top.hide();
  top.show();
  top.setWindowState(Qt::WindowMinimized);
  top.setWindowState(Qt::WindowNoState);
  QCoreApplication::processEvents();
  const std::vector<AppLifecycleState> want = {AppLifecycleState::hidden, AppLifecycleState::resumed,
                                               AppLifecycleState::hidden, AppLifecycleState::resumed};
  // Focus changes of the test display may add inactive/resumed pairs; the
  // hidden and resumed steps come in this order.
  std::vector<AppLifecycleState> steps;
  for (AppLifecycleState s : seen) {
    if (s != AppLifecycleState::inactive && (steps.empty() || steps.back() != s)) steps.push_back(s);
  }
  EXPECT_EQ(steps, want);
  delete view;
  EXPECT_EQ(seen.back(), AppLifecycleState::detached);
}

}  // namespace
}  // namespace ql::test
