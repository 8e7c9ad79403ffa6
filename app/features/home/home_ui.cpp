#include "app/features/home/home_ui.h"

#include "app/core/update/update_service.h"
#include "app/features/home/vpn_handoff_dialog.h"
#include "app/ui/kit/page_texts.h"
#include "app/ui/update/update_progress.h"

#include <QApplication>
#include <QQuickWidget>
#include <QQuickWindow>

namespace ql {

namespace {

// The widget that shows `page` (the progress dialog is made over its root).
QQuickWidget* viewOf(const QQuickItem* page) {
  if (page == nullptr || page->window() == nullptr) return nullptr;
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* view = qobject_cast<QQuickWidget*>(widget);
    if (view != nullptr && view->quickWindow() == page->window()) return view;
  }
  return nullptr;
}

}  // namespace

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

}  // namespace ql
