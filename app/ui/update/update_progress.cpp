#include "app/ui/update/update_progress.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QPointer>
#include <QQuickWidget>
#include <QVariantMap>

namespace ql {
namespace {

// Built outside the coroutine: a closure with an owning capture made inside
// one can be copied bitwise by GCC 12.
UpdateProgress reportInto(UpdateProgressModel* model) {
  QPointer<UpdateProgressModel> target(model);
  return [target](std::optional<double> fraction) {
    if (target) target->report(fraction);
  };
}

}  // namespace

void UpdateProgressModel::report(std::optional<double> fraction) {
  if (installing_) return;
  indeterminate_ = !fraction.has_value();
  if (fraction) progress_ = *fraction;
  emit changed();
}

void UpdateProgressModel::setInstalling() {
  installing_ = true;
  indeterminate_ = true;
  emit changed();
}

QUrl updateProgressDialogUrl() { return QUrl(QStringLiteral("qrc:/Quillon/Update/UpdateProgressDialog.qml")); }

QCoro::Task<void> startWindowsUpdate(QQuickWidget* view, VpnPlatformChannel& channel, UpdateInfo info,
                                     UpdateSettings settings, std::function<void(const QString&)> showError) {
  auto* model = new UpdateProgressModel(info.versionName);
  QVariantMap properties;
  properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(static_cast<QObject*>(model)));
  QPointer<QObject> dialog = openDialog(view, updateProgressDialogUrl(), properties);
  // The dialog owns its model (and takes it along when it goes); without a
  // dialog the download still runs.
  const bool shown = dialog != nullptr;
  if (shown) model->setParent(dialog);
  const UpdateProgress progress = reportInto(model);
  const Status handedOver = co_await applyWindowsUpdate(channel, std::move(info), std::move(settings), progress);
  if (!dialog) {
    // The screen went (or never showed the dialog): nobody to tell.
    if (!shown) delete model;
    co_return;
  }
  if (handedOver.ok()) {
    model->setInstalling();
    co_return;
  }
  QMetaObject::invokeMethod(dialog, "close");
  dialog->deleteLater();
  if (showError) showError(QString::fromStdString(handedOver.error()));
}

}  // namespace ql
