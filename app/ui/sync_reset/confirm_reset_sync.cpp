#include "app/ui/sync_reset/confirm_reset_sync.h"

#include "app/core/fileshare/file_server_controllers.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/page_texts.h"

#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>

namespace ql {

QCoro::Task<bool> confirmResetSync(QQuickItem* page, FileServerControllers& fileServers,
                                   std::function<void(const QString&)> showSnackBar) {
  QPointer<QQuickItem> held(page);
  const AppLocalizations& texts = pageTexts(page);
  QVariantMap p;
  p.insert(QStringLiteral("objectName"), QStringLiteral("resetSyncDialog"));
  p.insert(QStringLiteral("title"), texts.fsResetSync());
  p.insert(QStringLiteral("text"), texts.fsResetSyncConfirm());
  p.insert(QStringLiteral("cancelText"), texts.commonCancel());
  p.insert(QStringLiteral("confirmText"), texts.fsResetSync());
  // It wipes this device's sync state: the confirming button must not look
  // like Cancel.
  p.insert(QStringLiteral("destructive"), true);
  const QString done = texts.fsResetSyncDone();
  const std::optional<QVariant> answer = co_await askDialog(page, kitComponentUrl(QStringLiteral("ModalDialog")), p);
  if (!answer || answer->typeId() != QMetaType::Bool || !answer->toBool()) co_return false;
  co_await fileServers.active().resetSyncIndex();
  if (held && showSnackBar) showSnackBar(done);
  co_return true;
}

}  // namespace ql
