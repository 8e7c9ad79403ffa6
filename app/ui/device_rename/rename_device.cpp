#include "app/ui/device_rename/rename_device.h"

#include "app/core/accounts/account_session.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/page_texts.h"

#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>

namespace ql {

QCoro::Task<std::optional<QString>> askDeviceName(QQuickItem* page, QString current, QString fieldLabel) {
  const AppLocalizations& texts = pageTexts(page);
  QVariantMap p;
  p.insert(QStringLiteral("objectName"), QStringLiteral("renameDialog"));
  p.insert(QStringLiteral("title"), texts.premiumRenameDeviceTitle());
  p.insert(QStringLiteral("label"), fieldLabel);
  p.insert(QStringLiteral("initialText"), current);
  p.insert(QStringLiteral("maximumLength"), 128);
  p.insert(QStringLiteral("okText"), texts.premiumSave());
  p.insert(QStringLiteral("submitOnEnter"), true);
  const QUrl dialog = kitComponentUrl(QStringLiteral("TextPromptDialog"));
  const std::optional<QVariant> answer = co_await askDialog(page, dialog, p);
  if (!answer || answer->typeId() != QMetaType::QString) co_return std::nullopt;
  co_return answer->toString();
}

std::optional<QString> deviceNameToSend(const QString& current, const std::optional<QString>& typed) {
  if (!typed) return std::nullopt;
  const QString name = typed->trimmed();
  if (name.isEmpty() || name == current.trimmed()) return std::nullopt;
  return name;
}

QCoro::Task<std::optional<QString>> renameDeviceFlow(QQuickItem* page, AccountSession& session,
                                                     BillingAccountDevice device, QString fieldLabel) {
  const QString current = device.name.value_or(QString()).trimmed();
  const std::optional<QString> typed = co_await askDeviceName(page, current, fieldLabel);
  const std::optional<QString> name = deviceNameToSend(current, typed);
  if (!name) co_return std::nullopt;
  co_await session.renameDevice(device.deviceId, *name);
  co_return name;
}

}  // namespace ql
