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
  QQuickWidget* view = view_.data();
  const std::optional<QVariant> answer =
      co_await askDialog(view, kitComponentUrl(QStringLiteral("ModalDialog")), dialogProperties(texts));
  if (!answer || answer->typeId() != QMetaType::Bool) co_return std::nullopt;
  const bool yes = answer->toBool();
  co_return yes;
}

}  // namespace ql
