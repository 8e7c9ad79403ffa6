#pragma once

// What the home screen needs of its window besides its own page: the
// catalogue the page shows, the hand-off question and the update's progress
// dialog. The page gives one over itself (`QuickHomeUi`); tests give a
// scripted one.

#include "app/core/update/update_info.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ql {

class AppLocalizations;
class HandoffDialog;
class VpnPlatformChannel;
struct UpdateSettings;

class HomeUi {
 public:
  virtual ~HomeUi() = default;
  virtual const AppLocalizations& texts() const = 0;
  virtual HandoffDialog& handoffDialog() = 0;
  // Downloads `info` and hands it to the host with the progress dialog; an
  // error text goes to `showError` while the page is still there.
  virtual QCoro::Task<void> installUpdate(UpdateInfo info, std::function<void(const QString&)> showError) = 0;
  // Where items shared from other programs go: a folder below `root` the
  // user picks, none when the picker is closed. Without a window: the root.
  virtual QCoro::Task<std::optional<std::string>> pickFolder(std::string root, int itemCount, bool showHidden) {
    co_return root;
  }
};

// Over a page of the running view: its texts (`pageTexts`), the kit's modal dialog made
// in the page's context and the update's progress dialog over the page's
// view. When the page goes, an open question ends with no answer.
class QuickHomeUi final : public HomeUi {
 public:
  QuickHomeUi(QQuickItem* page, VpnPlatformChannel& channel, std::function<UpdateSettings()> updateSettings);
  ~QuickHomeUi() override;

  const AppLocalizations& texts() const override;
  HandoffDialog& handoffDialog() override { return *handoff_; }
  QCoro::Task<void> installUpdate(UpdateInfo info, std::function<void(const QString&)> showError) override;
  // The destination-folder picker over the page's window.
  QCoro::Task<std::optional<std::string>> pickFolder(std::string root, int itemCount, bool showHidden) override;

 private:
  QPointer<QQuickItem> page_;
  VpnPlatformChannel& channel_;
  std::function<UpdateSettings()> updateSettings_;
  std::unique_ptr<HandoffDialog> handoff_;
};

}  // namespace ql
