#include "app/features/applock/pin_dialogs.h"

#include "app/ui/kit/awaited_dialog.h"

#include <QUrl>
#include <QVariantMap>

namespace ql {
namespace {

QUrl lockComponent(const char* name) {
  return QUrl(QStringLiteral("qrc:/Quillon/AppLock/%1.qml").arg(QLatin1String(name)));
}

std::optional<QString> textAnswer(const std::optional<QVariant>& answer) {
  if (!answer || answer->typeId() != QMetaType::QString) return std::nullopt;
  return answer->toString().trimmed();
}

}  // namespace

QCoro::Task<std::optional<QString>> ViewPinDialogs::askForPin() {
  QQuickWidget* view = view_.data();
  QVariantMap properties;
  properties.insert(QStringLiteral("objectName"), QStringLiteral("newPinDialog"));
  const std::optional<QVariant> answer = co_await askDialog(view, lockComponent("NewPinDialog"), properties);
  const std::optional<QString> pin = textAnswer(answer);
  co_return pin;
}

QCoro::Task<std::optional<QString>> ViewPinDialogs::askForCurrentPin(QString title, QString confirm) {
  QQuickWidget* view = view_.data();
  QVariantMap properties;
  properties.insert(QStringLiteral("objectName"), QStringLiteral("currentPinDialog"));
  properties.insert(QStringLiteral("title"), title);
  properties.insert(QStringLiteral("confirmText"), confirm);
  const std::optional<QVariant> answer = co_await askDialog(view, lockComponent("CurrentPinDialog"), properties);
  const std::optional<QString> pin = textAnswer(answer);
  co_return pin;
}

}  // namespace ql
