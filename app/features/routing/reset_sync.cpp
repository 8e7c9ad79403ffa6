#include "app/features/routing/reset_sync.h"

#include "app/core/fileshare/file_server_control.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/l10n/app_texts.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QPointer>
#include <QQmlContext>
#include <QQuickItem>
#include <QVariant>

#include <memory>
#include <optional>

namespace ql {

namespace {

// The catalogue the page shows, else English (a page made outside a view).
const AppLocalizations& textsOf(const QQuickItem* page) {
  QQmlContext* context = page != nullptr ? qmlContext(page) : nullptr;
  if (context != nullptr) {
    if (auto* texts = qobject_cast<AppTexts*>(context->contextProperty(QStringLiteral("texts")).value<QObject*>())) {
      return texts->catalogue();
    }
  }
  static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(LocaleCode{"en", {}, {}});
  return *english;
}

}  // namespace

QCoro::Task<bool> confirmResetSync(QQuickItem* page, FileServerControllers& servers) {
  const AppLocalizations& texts = textsOf(page);
  QVariantMap properties;
  properties.insert(QStringLiteral("title"), texts.fsResetSync());
  properties.insert(QStringLiteral("text"), texts.fsResetSyncConfirm());
  properties.insert(QStringLiteral("cancelText"), texts.commonCancel());
  properties.insert(QStringLiteral("confirmText"), texts.fsResetSync());
  const std::optional<QVariant> answer =
      co_await askDialog(page, kitComponentUrl(QStringLiteral("ModalDialog")), properties);
  if (!answer || answer->typeId() != QMetaType::Bool || !answer->toBool()) co_return false;
  co_await servers.active().resetSyncIndex();
  co_return true;
}

}  // namespace ql
