#include "app/features/home/vpn_handoff_dialog.h"

#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPushButton>

namespace ql {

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
  box->open();
  co_await qCoro(box.data(), &QMessageBox::finished);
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
