/*
 * Asks the hand-off question by opening the kit's ModalDialog over a page or a view and turning
 * its untyped result into yes, no or no answer.
 */
#include "app/features/home/vpn_handoff_dialog.h"

#include "app/ui/kit/awaited_dialog.h"

namespace ql {
namespace {

QVariantMap dialogProperties(const HandoffDialogTexts& texts) {
  QVariantMap p;
  p.insert(QStringLiteral("objectName"), QStringLiteral("vpnHandoffDialog"));
  p.insert(QStringLiteral("title"), texts.title);
  p.insert(QStringLiteral("text"), texts.message);
  p.insert(QStringLiteral("cancelText"), texts.cancel);
  p.insert(QStringLiteral("confirmText"), texts.confirm);
  return p;
}

}  // namespace

QCoro::Task<std::optional<bool>> WindowHandoffDialog::ask(HandoffDialogTexts texts) {
  const QUrl component = kitComponentUrl(QStringLiteral("ModalDialog"));
  std::optional<QVariant> answer;
  // The flag picks the branch because a null `page_` alone could also mean that the page has been
  // destroyed.
  if (overPage_) {
    QQuickItem* page = page_.data();
    if (page == nullptr) co_return std::nullopt;
    answer = co_await askDialog(page, component, dialogProperties(texts));
  } else {
    QQuickWidget* view = view_.data();
    answer = co_await askDialog(view, component, dialogProperties(texts));
  }
  // Without the type check, a result of another type could convert to false and pass for Cancel.
  if (!answer || answer->typeId() != QMetaType::Bool) co_return std::nullopt;
  const bool yes = answer->toBool();
  co_return yes;
}

}  // namespace ql
