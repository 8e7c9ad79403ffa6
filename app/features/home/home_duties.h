#pragma once

#include "app/core/account_sync/device_registration.h"
#include "app/core/account_sync/home_duty_view.h"
#include "app/core/account_sync/managed_server_sync.h"
#include "app/core/account_sync/pending_host_work.h"

#include <QObject>

#include <memory>

namespace ql {

class AppSession;
class HomeCoordinator;
class HomeViewModel;

// The application's run-time duties while the home screen is shown: the
// coordinator (auto-connect, reconnect, health probe, periodic duties) with
// the managed-server sync, the device registration and the host's pending
// work plugged in. A child of the home view-model, so every timer and task
// ends with the page. Its short messages go to the page's snack bar.
class HomeDuties final : public QObject, public HomeDutyView {
 public:
  HomeDuties(AppSession& session, HomeViewModel& model);
  ~HomeDuties() override;

  bool shown() const override { return true; }  // it goes with the page
  void showSnackBar(const QString& text) override;
  void hideSnackBar() override {}  // the page's snack bar hides by itself
  void goTo(const QString& route) override;
  // The destination picker over the home page (the root while it has no
  // window side).
  QCoro::Task<std::optional<std::string>> pickShareFolder(std::string root, int itemCount, bool showHidden) override;
  HandoffDialog& handoffDialog() override;

 private:
  HomeViewModel& model_;
  ManagedServerSync sync_;
  DeviceRegistration device_;
  std::unique_ptr<HandoffDialog> noDialog_;
  std::unique_ptr<PendingHostWork> pending_;
  HomeCoordinator* coordinator_ = nullptr;
};

}  // namespace ql
