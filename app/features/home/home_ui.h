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

 private:
  QPointer<QQuickItem> page_;
  VpnPlatformChannel& channel_;
  std::function<UpdateSettings()> updateSettings_;
  std::unique_ptr<HandoffDialog> handoff_;
};

}  // namespace ql
