// The awaited dialog: a coroutine waits for the kit's ModalDialog without a
// nested event loop and gets the button's answer, or none when the dialog is
// dismissed or goes with its view; it is resumed once, from the event loop,
// and never after its frame is gone.
#include "app/ui/kit/awaited_dialog.h"

#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace ql::test {
namespace {

struct Outcome {
  int resumes = 0;
  bool insideSignal = false;  // resumed while the dialog's signal was being sent
  std::optional<QVariant> answer;
};

bool gEmitting = false;

QVariantMap askProperties() {
  QVariantMap p;
  p.insert("objectName", QStringLiteral("askDialog"));
  p.insert("title", QStringLiteral("VPN is on another account"));
  p.insert("text", QStringLiteral("Account <b>Work</b> is connected. Disconnect it and connect this one?"));
  p.insert("cancelText", QStringLiteral("Cancel"));
  p.insert("confirmText", QStringLiteral("Switch"));
  return p;
}

QCoro::Task<void> ask(QQuickWidget* view, Outcome* out) {
  auto answer = co_await askDialog(view, kitComponentUrl("ModalDialog"), askProperties());
  out->insideSignal = gEmitting;
  out->answer = answer;
  ++out->resumes;
}

struct Case {
  const char* name;
  std::function<void(ViewHarness&, QObject* dialog)> act;
  std::optional<QVariant> expected;
};

TEST(AwaitedDialog, AnswersTable) {
  const std::vector<Case> cases = {
      {"confirm", [](ViewHarness& h, QObject*) { h.click(h.find("confirm")); }, QVariant(true)},
      {"cancel", [](ViewHarness& h, QObject*) { h.click(h.find("cancel")); }, QVariant(false)},
      {"escape answers nothing", [](ViewHarness& h, QObject*) { QTest::keyClick(&h.view(), Qt::Key_Escape); },
       std::nullopt},
      {"the answer signal twice in a row: the first counts, one resume",
       [](ViewHarness&, QObject* d) {
         gEmitting = true;
         QMetaObject::invokeMethod(d, "answered", Q_ARG(QVariant, QVariant(true)));
         QMetaObject::invokeMethod(d, "answered", Q_ARG(QVariant, QVariant(false)));
         gEmitting = false;
       },
       QVariant(true)},
      {"the dialog destroyed", [](ViewHarness&, QObject* d) { delete d; }, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewHarness h;
    ASSERT_TRUE(h.loadQml("import QtQuick\nimport QtQuick.Controls\nPage {}")) << h.errors().join('\n');
    Outcome out;
    ask(&h.view(), &out);
    QObject* dialog = h.findObject("askDialog");
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(h.waitFor([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(out.resumes, 0);
    if (std::string(c.name) == "confirm") {
      // The message is outside text: shown as it stands, never as markup.
      EXPECT_EQ(h.find("dialogText")->property("textFormat").toInt(), Qt::PlainText);
      EXPECT_TRUE(h.find("confirm")->hasActiveFocus());
      h.settle(1000);
      h.savePng("ui", "modal-dialog-open");
    }
    c.act(h, dialog);
    ASSERT_TRUE(h.waitFor([&] { return out.resumes > 0; }));
    h.settle(100);
    EXPECT_EQ(out.resumes, 1);
    EXPECT_FALSE(out.insideSignal);
    EXPECT_EQ(out.answer, c.expected);
    // The dialog is gone afterwards.
    EXPECT_TRUE(h.waitFor([&] { return h.findObject("askDialog") == nullptr; }));
  }
}

TEST(AwaitedDialog, TheViewGoingEndsTheWaitWithNoAnswer) {
  Outcome out;
  {
    ViewHarness h;
    ASSERT_TRUE(h.loadQml("import QtQuick\nimport QtQuick.Controls\nPage {}")) << h.errors().join('\n');
    ask(&h.view(), &out);
    ASSERT_TRUE(h.waitFor([&] { return h.findObject("askDialog") != nullptr; }));
  }
  EXPECT_EQ(out.resumes, 0);  // from the event loop, not from the destructor
  QTest::qWait(50);
  EXPECT_EQ(out.resumes, 1);
  EXPECT_EQ(out.answer, std::nullopt);
}

TEST(AwaitedDialog, NothingToAskAnswersNothing) {
  Outcome out;
  ask(nullptr, &out);
  QTest::qWait(10);
  EXPECT_EQ(out.resumes, 1);
  EXPECT_EQ(out.answer, std::nullopt);

  ViewHarness h;
  ASSERT_TRUE(h.loadQml("import QtQuick\nimport QtQuick.Controls\nPage {}")) << h.errors().join('\n');
  Outcome broken;
  [](QQuickWidget* view, Outcome* o) -> QCoro::Task<void> {
    o->answer = co_await askDialog(view, QUrl("qrc:/Quillon/Ui/NoSuchDialog.qml"), {});
    ++o->resumes;
  }(&h.view(), &broken);
  ASSERT_TRUE(h.waitFor([&] { return broken.resumes == 1; }));
  EXPECT_EQ(broken.answer, std::nullopt);
  EXPECT_FALSE(h.errors().isEmpty());
}

}  // namespace
}  // namespace ql::test
