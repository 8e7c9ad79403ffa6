#include "app/features/home/vpn_handoff_dialog.h"

#include "tests/support/loop_turns.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ql {
namespace {

using test::spinUntil;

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

// Opens the dialog over a window, lets `act` answer it (or take the window
// away), returns what the dialog gave.
std::optional<bool> answerWith(const std::function<void(QMessageBox&, std::unique_ptr<QWidget>&)>& act) {
  auto window = std::make_unique<QWidget>();
  window->show();
  WindowHandoffDialog dialog(window.get());
  Asked asked;
  ask(&dialog, kTexts, &asked);
  QMessageBox* box = nullptr;
  EXPECT_TRUE(spinUntil([&] {
    box = window->findChild<QMessageBox*>(QStringLiteral("vpnHandoffDialog"));
    return box && box->isVisible();
  }));
  if (!box) return std::nullopt;
  EXPECT_EQ(box->windowTitle(), kTexts.title);
  // The account label is outside text: shown as it stands, never as markup.
  EXPECT_EQ(box->text(), kTexts.message);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->defaultButton()->text(), kTexts.confirm);
  act(*box, window);
  EXPECT_TRUE(spinUntil([&] { return asked.done; }));
  return asked.answer;
}
std::optional<bool> answerWith(const std::function<void(QMessageBox&)>& act) {
  return answerWith([&](QMessageBox& box, std::unique_ptr<QWidget>&) { act(box); });
}

QAbstractButton* button(QMessageBox& box, const char* name) {
  return box.findChild<QAbstractButton*>(QString::fromLatin1(name));
}

TEST(WindowHandoffDialog, AnswersByTheButtonPressed) {
  EXPECT_EQ(answerWith([](QMessageBox& box) { button(box, "confirm")->click(); }), std::optional<bool>(true));
  EXPECT_EQ(answerWith([](QMessageBox& box) {
              EXPECT_EQ(button(box, "cancel")->text(), "Cancel");
              button(box, "cancel")->click();
            }),
            std::optional<bool>(false));
  // Escape (or closing the window) is the cancel button.
  EXPECT_EQ(answerWith([](QMessageBox& box) { box.close(); }), std::optional<bool>(false));
}

// The question ends with no answer when it cannot be answered any more:
// its window closed for good, or the box itself went.
TEST(WindowHandoffDialog, EndsWithoutAnAnswerWhenTheWindowOrTheBoxGoes) {
  EXPECT_EQ(answerWith([](QMessageBox&, std::unique_ptr<QWidget>& window) { window.reset(); }), std::nullopt);
  EXPECT_EQ(answerWith([](QMessageBox& box, std::unique_ptr<QWidget>&) { delete &box; }), std::nullopt);
}

}  // namespace
}  // namespace ql
