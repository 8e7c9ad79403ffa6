/*
 * Folds the server list, the stored route choices and the tunnel state into one snapshot for the
 * picker and its button, and runs the button's work as coroutines. Each watched source calls
 * rebuild(), which recomputes the snapshot from scratch and emits changed(), so the getters need
 * no logic about routes. A picked own server lives in target_ alone and writes no setting. The
 * coroutines take a life token before their first await and check it once resumed, because the
 * model can be destroyed while they wait.
 */
#include "app/features/myserver/my_server_connect_model.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/own_servers/own_server_routes.h"
#include "app/core/providers/settings_services.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn/own_server_settings.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/core/vpn_control/vpn_errors.h"

#include <QVariantMap>

#include <algorithm>
#include <exception>

namespace ql {

namespace {

// An unset id is never contained, so callers can pass an optional setting without testing it
// first.
bool contains(const std::vector<std::string>& ids, const std::optional<std::string>& id) {
  return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

ConnectOptions reusedConfig() {
  ConnectOptions options;
  options.freshConfig = false;
  return options;
}

}  // namespace

// Depends on its inputs alone, so a set of route facts can be checked without services or a
// tunnel.
ConnectControlState connectControlState(const ConnectControlInputs& in) {
  ConnectControlState out;
  for (const Server& s : in.servers) {
    // Walking the server list rather than ownIds keeps the list order and drops an own id whose
    // server is no longer listed.
    if (contains(in.ownIds, s.id())) out.ownServers.push_back(s);
  }
  // An early return leaves the target empty and shown false, which is what makes press() do
  // nothing and targetIndex() answer -1.
  if (out.ownServers.empty()) return out;
  out.shown = true;
  std::vector<std::string> ids;
  for (const Server& s : out.ownServers) ids.push_back(s.id());
  const std::string fallback = myServerPickerDefaultTarget(in.homeRoute, in.choice, ids);
  // The picker's own choice counts only while it can still be picked. With own servers a and b, a
  // target c that has since left the list gives way to the fallback.
  out.target = (in.target && (*in.target == kAutoForeign || contains(ids, in.target))) ? *in.target : fallback;
  const bool up = in.vpn == VpnState::connected || in.vpn == VpnState::connecting;
  // Disconnecting is offered only for the own server that the running tunnel really uses, as home
  // route or as choice. With home route a, the automatic choice stored and the tunnel connected,
  // target a disconnects while target b connects. An unreported VPN state equals neither value and
  // counts as down.
  out.disconnectMode = up && contains(in.ownIds, out.target) && (in.homeRoute == out.target || in.choice == out.target);
  if (out.disconnectMode) {
    out.buttonKey = QStringLiteral("trayMenuDisconnect");
  } else if (out.target == kAutoForeign) {
    out.buttonKey = QStringLiteral("trayMenuConnect");
  } else {
    out.buttonKey = QStringLiteral("myServerConnect");
  }
  return out;
}

MyServerConnectModel::MyServerConnectModel(VpnServices& vpn, VpnController& controller, OwnServerRoutes& routes,
                                           QObject* parent)
    : QObject(parent), vpn_(vpn), controller_(controller), routes_(routes) {
  SettingsServices& settings = vpn_.settings();
  // The values passed by the sources are ignored: rebuild() reads all of them afresh, so one
  // handler fits every subscription.
  auto again = [this](const auto&, const auto&) { rebuild(); };
  subs_.push_back(settings.servers().state().subscribe(again));
  subs_.push_back(settings.myServerIds().watch(again));
  subs_.push_back(settings.defaultServerId().watch(again));
  subs_.push_back(settings.homeRouteServerId().watch(again));
  subs_.push_back(vpn_.vpnStatus().subscribe(again));
  // The list is built here only if it is still loading; the subscription made above then brings
  // the outcome into the snapshot.
  if (settings.servers().state().get().status == ServersNotifier::State::Status::loading) {
    settings.core().runDetached(settings.servers().build(), "MyServerConnectControl.load");
  }
  rebuild();
}

MyServerConnectModel::~MyServerConnectModel() = default;

void MyServerConnectModel::rebuild() {
  SettingsServices& settings = vpn_.settings();
  ConnectControlInputs in;
  const auto& list = settings.servers().state().get();
  // Until the list has a value the servers stay empty, which hides the whole control.
  if (list.value) in.servers = *list.value;
  in.ownIds = settings.myServerIds().value();
  in.choice = settings.defaultServerId().value();
  in.homeRoute = settings.homeRouteServerId().value();
  in.vpn = vpn_.vpnStatus().get().value;
  in.target = target_;
  state_ = connectControlState(in);
  emit changed();
}

// The automatic choice is always row 0 and the own servers follow in snapshot order; targetIndex()
// relies on exactly this layout.
QVariantList MyServerConnectModel::entries() const {
  QVariantList out;
  if (!state_.shown) return out;
  out.append(QVariantMap{{"value", QString::fromLatin1(kAutoForeign.data(), qsizetype(kAutoForeign.size()))},
                         {"name", QString()},
                         {"address", QString()}});
  for (const Server& s : state_.ownServers) {
    out.append(
        QVariantMap{{"value", QString::fromStdString(s.id())},
                    {"name", QString::fromStdString(s.name())},
                    {"address", QString::fromStdString(s.address()) + QLatin1Char(':') + QString::number(s.port())}});
  }
  return out;
}

int MyServerConnectModel::targetIndex() const {
  if (!state_.shown) return -1;
  if (state_.target == kAutoForeign) return 0;
  for (std::size_t i = 0; i < state_.ownServers.size(); ++i) {
    // The added one skips the automatic row: the second own server has i = 1 and sits in row 2.
    if (state_.ownServers[i].id() == state_.target) return int(i) + 1;
  }
  return -1;
}

// Reads the live status, not the snapshot. Connecting counts as up, so a tunnel that is still
// starting is stopped too.
bool MyServerConnectModel::tunnelUp() const {
  const auto& status = vpn_.vpnStatus().get();
  return status.value && (*status.value == VpnState::connected || *status.value == VpnState::connecting);
}

void MyServerConnectModel::selectTarget(const QString& value) {
  if (value.isEmpty() || busy_) return;
  target_ = value.toStdString();
  // Set before rebuild() so that the change it emits already shows the control as busy, and
  // further picks and presses are refused until chooseWithoutOwnServer() clears it.
  busy_ = *target_ == kAutoForeign;
  rebuild();
  if (busy_) vpn_.settings().core().runDetached(chooseWithoutOwnServer(), "MyServerConnectControl.withoutOwnServer");
}

void MyServerConnectModel::press() {
  if (busy_ || !state_.shown) return;
  CoreServices& core = vpn_.settings().core();
  const std::string target = state_.target;
  if (state_.disconnectMode) {
    core.runDetached(disconnectOwnServer(target), "MyServerConnectControl.disconnect");
  } else if (target == kAutoForeign) {
    core.runDetached(connectWithoutOwnServer(), "MyServerConnectControl.connect");
  } else {
    core.runDetached(connectSaved(target), "MyServerConnectControl.connectSaved");
  }
}

void MyServerConnectModel::connectThrough(const QString& id) {
  if (id.isEmpty()) return;
  vpn_.settings().core().runDetached(connectSaved(id.toStdString()), "MyServerConnectControl.connectSaved");
}

// Shared by the picker and the button. The tunnel stops before the routes change under it, and the
// manual pick is announced last, when both the choice and the home route are already updated. The
// check after each await keeps a resumed run away from a destroyed model.
QCoro::Task<void> MyServerConnectModel::applyWithoutOwnServer() {
  const LifeToken token = life_.token();
  SettingsStore& repo = vpn_.settings().settingsStore();
  if (tunnelUp()) {
    // Another account's tunnel is left running.
    const std::optional<std::string> owner = AccountSlots(repo).getVpnOwnerSlot();
    // A tunnel without a recorded owner is treated as this account's own and is stopped.
    if (!owner || *owner == AccountSlots(repo).getOrCreateClientId()) {
      co_await controller_.disconnect();
      token.ensure();
    }
  }
  co_await vpn_.settings().defaultServerId().set(std::optional<std::string>(std::string(kAutoForeign)));
  token.ensure();
  co_await routes_.clearHomeRoute();
  token.ensure();
  controller_.notifyManualServerPick();
}

QCoro::Task<void> MyServerConnectModel::chooseWithoutOwnServer() {
  const LifeToken token = life_.token();
  // Already set when selectTarget() starts this, but a direct caller needs it as well.
  busy_ = true;
  bool failed = false;
  try {
    co_await applyWithoutOwnServer();
  } catch (...) {
    failed = true;
  }
  if (token.gone()) co_return;
  // The picker's choice is dropped on success and on failure alike, so the control falls back to
  // what the settings now say instead of showing a pick that did not take effect.
  target_.reset();
  busy_ = false;
  rebuild();
  if (failed) screen_.sayKey(QStringLiteral("serversConnectFailed"));
}

QCoro::Task<void> MyServerConnectModel::connectWithoutOwnServer() {
  const LifeToken token = life_.token();
  // The exception is kept for later because C++ forbids co_await inside a catch handler, and the
  // failure path has to await a disconnect.
  std::exception_ptr failure;
  try {
    co_await applyWithoutOwnServer();
    co_await controller_.connect(reusedConfig());
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || token.gone()) co_return;
  QString key = QStringLiteral("serversConnectFailed");
  bool otherAccount = false;
  try {
    std::rethrow_exception(failure);
  } catch (const VpnOwnedByOtherAccount&) {
    otherAccount = true;
    key = QStringLiteral("homeVpnBusyOtherAccount");
  } catch (const VpnNoServersInScope&) {
    key = QStringLiteral("homeVpnNoServersInScope");
  } catch (...) {
  }
  // When another account owns the tunnel it must stay up, so only the message is shown.
  if (!otherAccount) {
    // A half-made route is not left running.
    try {
      // A failure to disconnect is swallowed so that the message about the first failure still
      // appears.
      co_await controller_.disconnect();
    } catch (...) {
    }
    if (token.gone()) co_return;
  }
  screen_.sayKey(key);
}

// The id is taken by value so that the coroutine frame owns it while suspended. An empty key after
// the try block means success, which needs no message.
QCoro::Task<void> MyServerConnectModel::connectSaved(std::string id) {
  const LifeToken token = life_.token();
  QString key;
  try {
    co_await routes_.connectToSaved(id);
  } catch (const VpnOwnedByOtherAccount&) {
    key = QStringLiteral("homeVpnBusyOtherAccount");
  } catch (...) {
    key = QStringLiteral("myServerConnectFailed");
  }
  if (token.gone() || key.isEmpty()) co_return;
  screen_.sayKey(key);
}

QCoro::Task<void> MyServerConnectModel::disconnectOwnServer(std::string id) {
  const LifeToken token = life_.token();
  try {
    co_await controller_.disconnect();
    if (token.gone()) co_return;
    SettingsServices& settings = vpn_.settings();
    // The stored choice is reset only if it is this very own server. If the server carried just
    // the home route while a foreign server was the choice, both settings stay as they are.
    if (settings.defaultServerId().value() == id && contains(settings.myServerIds().value(), id)) {
      co_await settings.defaultServerId().set(std::optional<std::string>(std::string(kAutoForeign)));
      if (token.gone()) co_return;
      controller_.notifyManualServerPick();
    }
  } catch (...) {
    // Nothing to tell: the state line shows whether the tunnel stopped.
  }
}

}  // namespace ql
