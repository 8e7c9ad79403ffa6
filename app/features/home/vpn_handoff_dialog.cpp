#include "app/features/home/vpn_handoff_dialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include <coroutine>
#include <memory>
#include <utility>

namespace ql {
namespace {

// Whether the box was closed, and the frame waiting for that.
struct BoxEnd {
  bool done = false;
  std::coroutine_handle<> waiter;
};

void endBox(const std::shared_ptr<BoxEnd>& end) {
  if (end->done) return;
  end->done = true;
  if (!end->waiter) return;
  // Resumed from the event loop, never from inside the box's own signal or
  // destructor; the application object outlives every window.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [end] {
        if (auto handle = std::exchange(end->waiter, {})) handle.resume();
      },
      Qt::QueuedConnection);
}

// A raw pointer into the state the frame holds: GCC 12 may copy an
// awaiter's members bitwise around the suspension.
struct BoxEndAwaiter {
  BoxEnd* end;
  bool await_ready() const noexcept { return end->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { end->waiter = handle; }
  void await_resume() const noexcept {}
};

// Forgets the waiting frame when the frame goes, so a resume already posted
// finds nobody to resume.
struct FrameGuard {
  BoxEnd* end;
  ~FrameGuard() { end->waiter = {}; }
};

}  // namespace

QCoro::Task<std::optional<bool>> WindowHandoffDialog::ask(HandoffDialogTexts texts) {
  // Owned through a QPointer: the parent window may close (and delete it)
  // while the question is open.
  QPointer<QMessageBox> box = new QMessageBox(parent_.data());
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  box->setObjectName(QStringLiteral("vpnHandoffDialog"));
  box->setWindowModality(parent_ ? Qt::WindowModal : Qt::ApplicationModal);
  box->setTextFormat(Qt::PlainText);
  box->setWindowTitle(texts.title);
  box->setText(texts.message);
  QPushButton* cancel = box->addButton(texts.cancel, QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  QPushButton* confirm = box->addButton(texts.confirm, QMessageBox::AcceptRole);
  confirm->setObjectName(QStringLiteral("confirm"));
  box->setDefaultButton(confirm);
  box->setEscapeButton(cancel);

  // The wait ends when the box is answered or closed, and also when it is
  // destroyed (its window going takes it along), which no finished signal
  // reports.
  auto end = std::make_shared<BoxEnd>();
  FrameGuard guard{end.get()};
  QObject::connect(box.data(), &QDialog::finished, [end] { endBox(end); });
  QObject::connect(box.data(), &QObject::destroyed, [end] { endBox(end); });
  box->open();
  co_await BoxEndAwaiter{end.get()};

  if (!box) co_return std::nullopt;
  QAbstractButton* clicked = box->clickedButton();
  std::optional<bool> answer;
  if (clicked == confirm)
    answer = true;
  else if (clicked == cancel)
    answer = false;
  box->deleteLater();
  co_return answer;
}

}  // namespace ql
