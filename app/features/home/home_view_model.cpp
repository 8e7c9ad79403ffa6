#include "app/features/home/home_view_model.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/host/host_channel.h"
#include "app/core/network/billing_records.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/update_services.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/settings/account_slot.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/error_log.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn/own_server_settings.h"
#include "app/core/vpn/server_choice_values.h"
#include "app/core/vpn_control/server_rotation.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "app/core/vpn_control/vpn_handoff.h"
#include "app/features/home/home_ui.h"
#include "app/features/servers/server_list_rows.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/page_texts.h"

#include <QCoro/QCoroTask>

#include <algorithm>

namespace ql {

namespace {

const Server* findServer(const std::vector<Server>& servers, const std::string& id) {
  const auto it = std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return s.id() == id; });
  return it == servers.end() ? nullptr : &*it;
}

bool isUp(VpnState state) { return state == VpnState::connected || state == VpnState::connecting; }

// The display name of the slot `clientId`, else the identifier itself.
QString slotName(const std::vector<AccountSlot>& slotList, const std::string& clientId) {
  const auto it =
      std::find_if(slotList.begin(), slotList.end(), [&](const AccountSlot& s) { return s.clientId == clientId; });
  return QString::fromStdString(it == slotList.end() ? clientId : it->display());
}

// The error's text for a user: the host's own message when it sent one (it
// says what is missing and where it belongs), not the wrapper's form with
// the error code.
QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlatformError& e) {
    if (e.message && !e.message->trimmed().isEmpty()) return e.message->trimmed();
  } catch (...) {
    // Not a host error with a message: the generic text below.
  }
  return QString::fromStdString(describeError(error));
}

// What a connect came to, as the message it shows (none: nothing to show).
// Another slot's tunnel is the one outcome that asks first.
struct ConnectOutcome {
  std::optional<std::string> otherOwner;
  std::exception_ptr error;
};

QCoro::Task<ConnectOutcome> tryConnect(VpnController& controller) {
  ConnectOutcome outcome;
  try {
    // A local: GCC 12 may copy a temporary's members bitwise around a
    // suspension.
    ConnectOptions options;
    options.freshConfig = true;
    co_await controller.connect(options);
  } catch (const VpnOwnedByOtherAccount& e) {
    outcome.otherOwner = e.ownerSlot;
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

QCoro::Task<ConnectOutcome> tryHandoff(HomeUi& ui, SettingsStore& repo, VpnController& controller, std::string owner) {
  ConnectOutcome outcome;
  try {
    co_await confirmAndHandoffVpn(ui.handoffDialog(), ui.texts(), repo, controller, std::move(owner));
  } catch (...) {
    outcome.error = std::current_exception();
  }
  co_return outcome;
}

QString connectErrorMessage(const AppLocalizations& texts, const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const VpnPermissionDenied&) {
    return texts.homeVpnPermissionDenied();
  } catch (const VpnNoServersInScope&) {
    return texts.homeVpnNoServersInScope();
  } catch (...) {
    return texts.serversFileError(errorText(std::current_exception()));
  }
}

// The connect control's operation. The busy flag belongs to the whole run,
// so it is cleared on every way out, also when the screen went meanwhile
// (then nothing is shown and no question asked).
QCoro::Task<void> runConnect(LifeToken token, HomeViewModel* model, std::shared_ptr<HomeUi> ui, VpnServices& vpn,
                             VpnController& controller) {
  model->setConnectError({});
  vpn.vpnBusy().set(true);
  ConnectOutcome outcome = co_await tryConnect(controller);
  if (outcome.otherOwner) {
    if (token.gone() || !ui) {
      vpn.vpnBusy().set(false);
      co_return;
    }
    const ConnectOutcome handed =
        co_await tryHandoff(*ui, vpn.settings().settingsStore(), controller, *outcome.otherOwner);
    outcome.error = handed.error;
  }
  vpn.vpnBusy().set(false);
  if (!outcome.error || token.gone()) co_return;
  const AppLocalizations& texts = ui ? ui->texts() : pageTexts(nullptr);
  QString message;
  try {
    message = connectErrorMessage(texts, outcome.error);
  } catch (...) {
    co_return;
  }
  model->setConnectError(message);
  model->showMessage(message);
}

QCoro::Task<void> runRepair(LifeToken token, VpnController& controller, std::function<void(bool)> done) {
  bool repaired = false;
  try {
    repaired = co_await controller.repairConnection();
  } catch (...) {
    repaired = false;
  }
  if (token.gone()) co_return;
  done(repaired);
}

QCoro::Task<void> runRotate(LifeToken token, HomeViewModel* model, VpnController& controller, VpnServices& vpn) {
  // A failure of the rotation itself reaches the error log.
  const QString text = co_await rotateDefaultServer(controller, vpn.settings());
  if (token.gone()) co_return;
  model->showMessage(text);
}

}  // namespace

HomeViewModel::HomeViewModel(VpnServices& vpn, AccountServices& accounts, UpdateServices& updates,
                             VpnController& controller, QObject* parent)
    : QObject(parent), vpn_(vpn), accounts_(accounts), updates_(updates), controller_(controller) {
  SettingsServices& settings = vpn_.settings();
  auto again = [this](const auto&, const auto&) { rebuild(); };
  auto againCell = [this](const auto&) { rebuild(); };
  subs_.push_back(vpn_.vpnStatus().subscribe(again));
  subs_.push_back(vpn_.vpnBusy().subscribe(again));
  subs_.push_back(settings.activeSlotId().subscribe(again));
  subs_.push_back(settings.defaultServerId().watch(again));
  subs_.push_back(settings.servers().state().subscribe(again));
  subs_.push_back(settings.floatingButton().watch(again));
  subs_.push_back(accounts_.activeAccount().watch(againCell));
  subs_.push_back(accounts_.systemMessage().watch(againCell));
  subs_.push_back(updates_.updateCheck().watch(againCell));
  if (settings.servers().state().get().status == ServersNotifier::State::Status::loading) {
    settings.core().runDetached(settings.servers().build(), "HomeScreen.loadServers");
  }
  rebuild();
}

HomeViewModel::~HomeViewModel() = default;

void HomeViewModel::setUi(std::shared_ptr<HomeUi> ui) { ui_ = std::move(ui); }

void HomeViewModel::attach(QQuickItem* page) {
  if (ui_ || page == nullptr) return;
  UpdateServices* updates = &updates_;
  ui_ = std::make_shared<QuickHomeUi>(page, vpn_.core().vpnPlatformChannel(),
                                      [updates] { return updates->updateSettings(); });
}

HandoffDialog* HomeViewModel::handoffDialog() const { return ui_ ? &ui_->handoffDialog() : nullptr; }

QCoro::Task<std::optional<std::string>> HomeViewModel::pickShareFolder(std::string root, int itemCount,
                                                                       bool showHidden) {
  // The side is held for the wait: the page may give a new one meanwhile.
  const std::shared_ptr<HomeUi> ui = ui_;
  if (!ui) co_return root;
  std::optional<std::string> chosen = co_await ui->pickFolder(std::move(root), itemCount, showHidden);
  co_return chosen;
}

const AppLocalizations& HomeViewModel::texts() const { return ui_ ? ui_->texts() : pageTexts(nullptr); }

QString HomeViewModel::shownState() const { return QString::fromLatin1(vpnStateName(shown_).data()); }

QString HomeViewModel::headlineKey() const {
  if (ownedByOther_) return QStringLiteral("homeStatusConnectedOtherAccount");
  switch (shown_) {
    case VpnState::connecting:
      return QStringLiteral("homeStatusConnecting");
    case VpnState::connected:
      return QStringLiteral("homeStatusConnected");
    case VpnState::paused:
      return QStringLiteral("homeStatusPaused");
    case VpnState::error:
      return QStringLiteral("homeStatusError");
    case VpnState::disconnected:
      break;
  }
  return QStringLiteral("homeStatusDisconnected");
}

void HomeViewModel::rebuild() {
  SettingsServices& settings = vpn_.settings();
  SettingsStore& repo = settings.settingsStore();

  const AsyncValue<VpnState>& status = vpn_.vpnStatus().get();
  status_ = status.value.value_or(VpnState::disconnected);
  const std::optional<std::string> owner = AccountSlots(repo).getVpnOwnerSlot();
  const std::string active = settings.activeSlotId().get();
  ownedByOther_ = isUp(status_) && owner.has_value() && *owner != active;
  shown_ = ownedByOther_ ? VpnState::disconnected : status_;

  // The selection and what the control is given.
  const std::optional<std::string> choice = settings.defaultServerId().value();
  const auto& list = settings.servers().state().get();
  static const std::vector<Server> kNone;
  const std::vector<Server>& servers = list.value ? *list.value : kNone;
  servers_.clear();
  for (const Server& s : servers) servers_.push_back(s.id());
  autoOrGroup_ = isAutoOrGroupServerId(choice);
  controlServerId_.reset();
  if (choice && !autoOrGroup_ && findServer(servers, *choice) != nullptr) controlServerId_ = choice;

  busy_ = vpn_.vpnBusy().get() || shown_ == VpnState::connecting;
  const bool disabled = busy_ || servers.empty() || (!controlServerId_ && !autoOrGroup_);
  connectEnabled_ = !disabled;
  if (servers.empty()) {
    controlHint_ = QStringLiteral("addServer");
  } else if (!controlServerId_ && !autoOrGroup_) {
    controlHint_ = QStringLiteral("selectServer");
  } else {
    controlHint_.clear();
  }

  // The active account (when the service gave it).
  const auto& accountState = accounts_.activeAccount().state();
  const std::optional<BillingAccount> account =
      accountState.value && accountState.value->has_value() ? *accountState.value : std::nullopt;

  // The account line, only with two slots or more.
  accountName_.clear();
  const std::vector<AccountSlot> slotList = AccountSlots(repo).listAccountSlots();
  if (slotList.size() >= 2) {
    if (ownedByOther_ && owner) {
      accountName_ = slotName(slotList, *owner);
    } else if (shown_ == VpnState::connected) {
      const QString email = account ? account->email.trimmed() : QString();
      accountName_ = email.isEmpty() ? slotName(slotList, active) : email;
    }
  }

  refreshShown_ = !servers.empty() && status_ == VpnState::connected && !ownedByOther_;
  const bool tunnelMine = status_ == VpnState::connected && !ownedByOther_;

  // The route badge: the tunnel also carries an own server's home network.
  routeBadgeShown_ = false;
  routeInternetKey_.clear();
  routeInternetName_.clear();
  routeHomeNet_.clear();
  if (tunnelMine) {
    const PrefsStore& prefs = settings.sharedPreferences();
    const std::optional<std::string> homeId = homeRouteServerId(prefs);
    const Server* home = homeId ? findServer(servers, *homeId) : nullptr;
    if (home != nullptr) {
      const auto subnets = homeLanSubnets(prefs);
      const auto subnet = subnets.find(home->id());
      if (subnet != subnets.end() && !subnet->second.empty()) {
        routeBadgeShown_ = true;
        const Server* exit = choice && !autoOrGroup_ ? findServer(servers, *choice) : nullptr;
        if (choice && *choice == kRuTargetDirect) {
          routeInternetKey_ = QStringLiteral("myServerExitDirect");
        } else if (exit != nullptr) {
          routeInternetName_ = QString::fromStdString(exit->name());
        } else {
          routeInternetKey_ = QStringLiteral("homeServerAuto");
        }
        routeHomeNet_ =
            QString::fromStdString(home->name()) + QStringLiteral(" · ") + QString::fromStdString(subnet->second);
      }
    }
  }

  // The administrator badge: which server carries the tunnel.
  adminBadgeShown_ = tunnelMine && account && account->isAdmin;
  adminServerKey_.clear();
  adminServerName_.clear();
  if (adminBadgeShown_) {
    const std::optional<std::string> inUse = controller_.activeOutboundId();
    if (inUse) {
      const Server* server = findServer(servers, *inUse);
      adminServerName_ = server != nullptr
                             ? QString::fromStdString(server->name()) + QStringLiteral(" · ") + protocolLabel(*server)
                             : QString::fromStdString(*inUse);
    } else if (autoOrGroup_) {
      adminServerKey_ = QStringLiteral("homeServerAuto");
    } else {
      adminServerName_ = QStringLiteral("—");
    }
  }

  floatingButtonOn_ = settings.floatingButton().value();

  // The update banner: only a finished check that offers a release.
  const auto& check = updates_.updateCheck().state();
  update_.reset();
  if (check.isReady() && check.value && check.value->available && check.value->info) update_ = check.value->info;

  // The service banner, as received.
  const auto& banner = accounts_.systemMessage().state();
  bannerText_ = banner.value && banner.value->show() ? banner.value->text : QString();

  // A tunnel that came up answers the last failure.
  if (status_ == VpnState::connected) connectError_.clear();

  emit changed();
}

void HomeViewModel::setConnectError(const QString& text) {
  if (text == connectError_) return;
  connectError_ = text;
  emit changed();
}

void HomeViewModel::connectVpn() {
  if (!connectEnabled_) return;
  vpn_.core().runDetached(runConnect(life_.token(), this, ui_, vpn_, controller_), "HomeScreen.connect");
}

void HomeViewModel::disconnectVpn() { vpn_.core().runDetached(controller_.disconnect(), "HomeScreen.disconnect"); }

void HomeViewModel::cancelConnecting() {
  vpn_.vpnBusy().set(false);
  disconnectVpn();
}

void HomeViewModel::refresh() {
  if (refreshBusy_) return;
  refreshBusy_ = true;
  emit changed();
  vpn_.core().runDetached(runRepair(life_.token(), controller_,
                                    [this](bool repaired) {
                                      refreshBusy_ = false;
                                      emit changed();
                                      showMessage(repaired ? texts().homeRepairing() : texts().homeRepairFailed());
                                    }),
                          "HomeScreen.repair");
}

void HomeViewModel::rotate() {
  if (refreshBusy_) return;
  showMessage(texts().homeSearchingServer());
  vpn_.core().runDetached(runRotate(life_.token(), this, controller_, vpn_), "HomeScreen.rotate");
}

void HomeViewModel::toggleFloatingButton() {
  vpn_.core().runDetached(vpn_.settings().floatingButton().toggle(), "HomeScreen.floatingButton");
}

void HomeViewModel::openSettings() { screen_.open(QStringLiteral("/settings")); }

void HomeViewModel::startUpdate() {
  if (!update_ || !ui_) return;
  const LifeToken token = life_.token();
  vpn_.core().runDetached(ui_->installUpdate(*update_,
                                             [token, this](const QString& error) {
                                               if (token.alive()) showMessage(error);
                                             }),
                          "HomeScreen.update");
}

void HomeViewModel::hideUpdate() {
  updateHidden_ = true;
  emit changed();
}

void HomeViewModel::showMessage(const QString& text) { screen_.say(text); }

}  // namespace ql
