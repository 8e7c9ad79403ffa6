#pragma once

#include "app/core/state/timer_source.h"
#include "app/features/applock/app_lifecycle.h"
#include "app/features/applock/app_lock_gate_model.h"
#include "tests/app/core/applock/app_lock_fixture.h"
#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QTest>

#include <memory>

namespace ql::test {

// A lifecycle the test moves by hand.
class FakeLifecycle final : public AppLifecycle {
 public:
  void move(AppLifecycleState state) { emit stateChanged(state); }
};

inline QVariant prop(QObject* o, const char* name) { return o ? o->property(name) : QVariant(); }
inline bool shown(QQuickItem* item) { return item != nullptr && item->isVisible(); }

// The lock (over the stores of AppLockTest) behind a gate in a view: the
// content is a page with a text field; the gate's timer runs on the test's
// hand-moved clock.
class GateTest : public AppLockTest {
 protected:
  // What the screens still wait for (the authenticator's answers, a PIN
  // check) ends while the lock and the authenticator are still there.
  void TearDown() override {
    // Answered again while any is out: one answer may lead to the next
    // question.
    EXPECT_TRUE(harness.waitFor([&] {
      authenticator.answerQuestions();
      authenticator.answerPrompt(false);
      return authenticator.inFlight() == 0;
    }));
    harness.settle(20);
  }
  void showGate() {
    model = std::make_unique<AppLockGateModel>(
        controller(), harness.localization(),
        AppLockGateModel::Options{&timers, &lifecycle, BiometricsPlatform::other, 10'000});
    harness.setViewModel("appLockGate", model.get());
    ASSERT_TRUE(harness.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.AppLock
AppLockGate {
    gate: appLockGate
    content: Component {
        Page {
            objectName: "contentPage"
            Column {
                anchors.centerIn: parent
                spacing: 12
                Label { text: "The application" }
                TextField { objectName: "contentField"; width: 240 }
            }
        }
    }
}
)")) << harness.errors().join('\n').toStdString();
  }
  QQuickItem* find(const char* name) { return harness.find(QString::fromLatin1(name)); }
  void type(const QString& text) {
    QTest::keyClicks(&harness.view(), text);
    harness.settle(50);
  }
  // Types a PIN into the focused field and presses Enter, then waits for
  // the check (run off the event loop) to end.
  void enterPin(const QString& pin) {
    type(pin);
    QTest::keyClick(&harness.view(), Qt::Key_Return);
    harness.waitFor([&] { return !model->checkingPin(); });
    harness.settle(50);
  }
  void png(const char* name) {
    harness.settle(500);
    harness.savePng("app_lock", QString::fromLatin1(name));
  }

  // Destroyed in reverse: the view first, then what it shows.
  ManualTimerSource timers{clock};
  FakeLifecycle lifecycle;
  std::unique_ptr<AppLockGateModel> model;
  ViewHarness harness;
};

}  // namespace ql::test
