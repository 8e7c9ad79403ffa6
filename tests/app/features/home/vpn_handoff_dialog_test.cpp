#include "app/features/home/vpn_handoff_dialog.h"

#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace ql {
namespace {

using test::ViewHarness;

struct Asked {
  bool done = false;
  std::optional<bool> answer;
};

QCoro::Task<void> ask(WindowHandoffDialog* dialog, HandoffDialogTexts texts, Asked* out) {
  out->answer = co_await dialog->ask(std::move(texts));
  out->done = true;
}

const HandoffDialogTexts kTexts{"VPN is on another account",
                                "Account <b>Work</b> is currently connected. Disconnect it and connect this one?",
                                "Cancel", "Switch"};

// Opens the dialog over a page, lets `act` answer it, returns what it gave.
std::optional<bool> answerWith(const std::function<void(ViewHarness&)>& act, const char* png = nullptr) {
  ViewHarness h;
  EXPECT_TRUE(h.loadQml("import QtQuick\nimport QtQuick.Controls\nPage {}")) << h.errors().join('\n');
  WindowHandoffDialog dialog(&h.view());
  Asked asked;
  ask(&dialog, kTexts, &asked);
  QObject* box = h.findObject("vpnHandoffDialog");
  EXPECT_TRUE(box && h.waitFor([&] { return box->property("opened").toBool(); }));
  if (!box) return std::nullopt;
  EXPECT_EQ(box->property("title").toString(), kTexts.title);
  // The account label is outside text: shown as it stands, never as markup.
  EXPECT_EQ(h.find("dialogText")->property("text").toString(), kTexts.message);
  EXPECT_EQ(h.find("dialogText")->property("textFormat").toInt(), Qt::PlainText);
  EXPECT_EQ(h.find("cancel")->property("text").toString(), kTexts.cancel);
  EXPECT_TRUE(h.find("confirm")->hasActiveFocus());
  if (png) {
    h.settle(800);
    h.savePng("home", png);
  }
  act(h);
  EXPECT_TRUE(h.waitFor([&] { return asked.done; }));
  return asked.answer;
}

TEST(WindowHandoffDialog, AnswersByTheButtonPressed) {
  EXPECT_EQ(answerWith([](ViewHarness& h) { h.click(h.find("confirm")); }, "vpn-handoff-dialog"),
            std::optional<bool>(true));
  EXPECT_EQ(answerWith([](ViewHarness& h) { h.click(h.find("cancel")); }), std::optional<bool>(false));
  // Escape (or a press outside) dismisses it: no answer, nothing done.
  EXPECT_EQ(answerWith([](ViewHarness& h) { QTest::keyClick(&h.view(), Qt::Key_Escape); }), std::nullopt);
}

// The question ends with no answer when it cannot be answered any more:
// its view went while it was open, or the dialog itself went.
TEST(WindowHandoffDialog, EndsWithoutAnAnswerWhenTheViewOrTheDialogGoes) {
  for (const bool viewGoes : {true, false}) {
    SCOPED_TRACE(viewGoes ? "the view goes" : "the dialog goes");
    auto h = std::make_unique<ViewHarness>();
    ASSERT_TRUE(h->loadQml("import QtQuick\nimport QtQuick.Controls\nPage {}")) << h->errors().join('\n');
    WindowHandoffDialog dialog(&h->view());
    Asked asked;
    ask(&dialog, kTexts, &asked);
    QObject* box = h->findObject("vpnHandoffDialog");
    ASSERT_TRUE(box && h->waitFor([&] { return box->property("opened").toBool(); }));
    if (viewGoes) {
      h.reset();
    } else {
      delete box;
    }
    for (int i = 0; i < 100 && !asked.done; ++i) QTest::qWait(10);
    EXPECT_TRUE(asked.done);
    EXPECT_EQ(asked.answer, std::nullopt);
  }
}

TEST(WindowHandoffDialog, AGoneViewAnswersNothing) {
  Asked asked;
  {
    auto view = std::make_unique<QQuickWidget>();
    WindowHandoffDialog dialog(view.get());
    view.reset();
    ask(&dialog, kTexts, &asked);
  }
  QTest::qWait(10);
  EXPECT_TRUE(asked.done);
  EXPECT_EQ(asked.answer, std::nullopt);
}

}  // namespace
}  // namespace ql
