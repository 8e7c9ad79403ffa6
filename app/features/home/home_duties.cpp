#include "app/features/home/home_duties.h"

#include "app/core/home/home_coordinator.h"
#include "app/core/session/app_session.h"
#include "app/core/vpn_control/vpn_handoff.h"
#include "app/features/home/home_view_model.h"

namespace ql {
namespace {

// Before the page gave its window side, a hand-off question cannot be
// asked: it counts as dismissed.
class DismissedHandoff final : public HandoffDialog {
 public:
  QCoro::Task<std::optional<bool>> ask(HandoffDialogTexts) override { co_return std::nullopt; }
};

}  // namespace

HomeDuties::HomeDuties(AppSession& session, HomeViewModel& model)
    : QObject(&model),
      model_(model),
      sync_(session.settings(), session.fileServers()),
      device_(session.accounts(), session.settings(), session.vpnController()),
      noDialog_(std::make_unique<DismissedHandoff>()) {
  pending_ = std::make_unique<PendingHostWork>(PendingHostWorkContext{session.settings(), session.accounts(),
                                                                      session.files(), session.vpnController(), *this,
                                                                      session.captureTools().tools()});
  HomeCoordinator::Hooks hooks;
  hooks.syncManagedServers = [this] { return sync_.syncManagedServers(); };
  hooks.maybeRegisterDevice = [this] { return device_.maybeRegisterDevice(); };
  hooks.maybeFixLocalDeviceName = [this] { device_.maybeFixLocalDeviceName(); };
  hooks.consumeOverlayAction = [this] { pending_->consumeOverlayAction(); };
  hooks.consumeSharedItems = [this] { pending_->consumeSharedItems(); };
  hooks.maybeNotifySystemMessage = [this] { pending_->maybeNotifySystemMessage(); };
  HomeCoordinator::Options options;
  if (session.homeDuties().internetCheckUrl)
    options.probeSettings.internetCheckUrl = *session.homeDuties().internetCheckUrl;
  coordinator_ = new HomeCoordinator(session, std::move(hooks), std::move(options), this);
  connect(coordinator_, &HomeCoordinator::message, &model_, &HomeViewModel::showMessage);
}

HomeDuties::~HomeDuties() {
  // The coordinator's tasks use the duties below: it goes first.
  delete coordinator_;
  coordinator_ = nullptr;
}

void HomeDuties::showSnackBar(const QString& text) { model_.showMessage(text); }

void HomeDuties::goTo(const QString& route) { model_.screen()->open(route); }

QCoro::Task<std::optional<std::string>> HomeDuties::pickShareFolder(std::string root, int itemCount, bool showHidden) {
  return model_.pickShareFolder(std::move(root), itemCount, showHidden);
}

HandoffDialog& HomeDuties::handoffDialog() {
  if (HandoffDialog* dialog = model_.handoffDialog()) return *dialog;
  return *noDialog_;
}

}  // namespace ql
