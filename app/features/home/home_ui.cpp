#include "app/features/home/home_ui.h"

#include "app/core/update/update_service.h"
#include "app/features/home/vpn_handoff_dialog.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/page_texts.h"
#include "app/ui/update/update_progress.h"

#include <QQuickWidget>
#include <QQuickWindow>

namespace ql {

QuickHomeUi::QuickHomeUi(QQuickItem* page, VpnPlatformChannel& channel, std::function<UpdateSettings()> updateSettings)
    : page_(page),
      channel_(channel),
      updateSettings_(std::move(updateSettings)),
      handoff_(std::make_unique<WindowHandoffDialog>(page)) {}

QuickHomeUi::~QuickHomeUi() = default;

const AppLocalizations& QuickHomeUi::texts() const { return pageTexts(page_.data()); }

QCoro::Task<void> QuickHomeUi::installUpdate(UpdateInfo info, std::function<void(const QString&)> showError) {
  QQuickWidget* view = viewOf(page_.data());
  if (view == nullptr) co_return;
  co_await startWindowsUpdate(view, channel_, std::move(info), updateSettings_(), std::move(showError));
}

QCoro::Task<std::optional<std::string>> QuickHomeUi::pickFolder(std::string root, int itemCount, bool showHidden) {
  QVariantMap properties;
  properties.insert(QStringLiteral("rootPath"), QString::fromStdString(root));
  properties.insert(QStringLiteral("itemCount"), itemCount);
  properties.insert(QStringLiteral("showHidden"), showHidden);
  const QUrl picker(QStringLiteral("qrc:/Quillon/FolderBrowser/SharePickFolderPage.qml"));
  const std::optional<QVariant> answer = co_await askDialog(page_.data(), picker, properties);
  if (!answer || answer->toString().isEmpty()) co_return std::nullopt;
  co_return answer->toString().toStdString();
}

}  // namespace ql
