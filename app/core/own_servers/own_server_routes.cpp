#include "app/core/own_servers/own_server_routes.h"

#include "app/core/host/vpn_state.h"
#include "app/core/models/server.h"
#include "app/core/models/server_parsers.h"
#include "app/core/myserver/self_server_wg_config.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/providers/settings_services.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/util/text_decoding.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "common/ip_address.h"

#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace ql {

namespace {

std::string trimmed(std::string_view text) { return std::string(trimWhitespace(text)); }

bool contains(const StringList& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A share link names the home network in its query; a WireGuard client file
// (which is not a URL) in a comment line.
std::string lanSubnetOf(const std::string& text) {
  // Tolerant: a link the server parser accepts with a raw name (spaces,
  // Cyrillic) must not lose its "lan".
  const QUrl url(QString::fromStdString(text), QUrl::TolerantMode);
  if (url.isValid() && !url.scheme().isEmpty()) {
    return trimmed(QUrlQuery(url).queryItemValue(QStringLiteral("lan"), QUrl::FullyDecoded).toStdString());
  }
  return lanSubnetFromWgConf(text).value_or(std::string());
}

void requirePrivate(const std::string& subnet) {
  if (!subnet.empty() && !isPrivateNetwork(subnet)) throw PublicLanSubnet(subnet);
}

}  // namespace

std::string credentialOf(const Server& server) {
  return server.map([](const WireGuardServer& s) { return s.privateKey; }, [](const VlessServer& s) { return s.uuid; },
                    [](const ShadowsocksServer& s) { return s.password; },
                    [](const TrojanServer& s) { return s.password; }, [](const VmessServer& s) { return s.uuid; },
                    [](const Hysteria2Server& s) { return s.password; },
                    [](const TuicServer& s) { return s.uuid + ":" + s.password; });
}

OwnServerRoutes::OwnServerRoutes(VpnServices& vpn, VpnController& controller, SelfServerController& vless,
                                 SecureStore& secure)
    : vpn_(vpn), controller_(controller), vless_(vless), repo_(vpn.settings().sharedPreferences(), secure) {}

bool OwnServerRoutes::tunnelUp() {
  const auto& status = vpn_.vpnStatus().get();
  return status.value && (*status.value == VpnState::connected || *status.value == VpnState::connecting);
}

QCoro::Task<std::vector<Server>> OwnServerRoutes::servers() {
  const LifeToken token = life_.token();
  ServersNotifier& list = vpn_.settings().servers();
  if (list.state().get().status == ServersNotifier::State::Status::loading) {
    co_await list.build();
    token.ensure();
  }
  std::vector<Server> out = list.state().get().value.value_or(std::vector<Server>{});
  co_return out;
}

QCoro::Task<void> OwnServerRoutes::connectTo(std::string id) {
  const LifeToken token = life_.token();
  co_await vpn_.settings().defaultServerId().set(std::optional<std::string>(id));
  if (token.gone()) co_return;
  controller_.notifyManualServerPick();
  co_await reconnect();
}

QCoro::Task<void> OwnServerRoutes::reconnect() {
  // A local: GCC 12 may copy a temporary's members bitwise around a
  // suspension.
  ConnectOptions options;
  options.freshConfig = false;
  co_await controller_.connect(options);
}

QCoro::Task<void> OwnServerRoutes::connectToSaved(std::string id) {
  SettingsServices& settings = vpn_.settings();
  if (contains(repo_.internetRouteServerIds(), id)) {
    if (repo_.homeRouteServerId() == id) {
      (void)repo_.setHomeRouteServerId(std::nullopt);
      settings.homeRouteServerId().rebuild();
    }
    co_await connectTo(id);
    co_return;
  }
  if (repo_.homeRouteServerId() != id) {
    (void)repo_.setHomeRouteServerId(id);
    settings.homeRouteServerId().rebuild();
  }
  controller_.notifyManualServerPick();
  co_await reconnect();
}

QCoro::Task<std::string> OwnServerRoutes::connectToThisServer() {
  const LifeToken token = life_.token();
  const std::optional<std::string> link = vless_.currentLink();
  if (!link) throw SelfServerLinkNotReady();
  Server parsed = parseServerConfig(*link);
  const std::vector<Server> list = co_await servers();
  token.ensure();
  SettingsServices& settings = vpn_.settings();
  const std::optional<std::string> local = repo_.localServerId();
  const bool listed = local && std::any_of(list.begin(), list.end(), [&](const Server& s) { return s.id() == *local; });
  std::string id;
  if (listed) {
    id = *local;
    co_await settings.servers().update(parsed.copyWith(id));
  } else {
    id = parsed.id();
    co_await settings.servers().add(parsed);
    token.ensure();
    (void)repo_.setLocalServerId(id);
  }
  token.ensure();
  (void)repo_.markMyServer(id);
  if (repo_.homeRouteServerId() == id) {
    (void)repo_.setHomeRouteServerId(std::nullopt);
    settings.homeRouteServerId().rebuild();
  }
  settings.myServerIds().rebuild();
  co_await connectTo(id);
  co_return id;
}

QCoro::Task<void> OwnServerRoutes::setInternetViaServer(std::string id, bool enabled) {
  const LifeToken token = life_.token();
  SettingsServices& settings = vpn_.settings();
  (void)repo_.setInternetRouteEnabled(id, enabled);
  settings.internetRouteServerIds().rebuild();
  // One id never holds both roles.
  const bool isHome = repo_.homeRouteServerId() == id;
  if (enabled && isHome) {
    (void)repo_.setHomeRouteServerId(std::nullopt);
    settings.homeRouteServerId().rebuild();
  } else if (!enabled && !isHome) {
    (void)repo_.setHomeRouteServerId(id);
    settings.homeRouteServerId().rebuild();
  }

  const std::optional<std::string> current = settings.defaultServerId().value();
  std::optional<std::string> next = current;
  if (enabled) {
    next = id;
  } else if (current == id) {
    const StringList exits = repo_.internetRouteServerIds();
    next = exits.empty() ? std::string(kAutoForeign) : exits.front();
  }
  if (next != current) {
    co_await settings.defaultServerId().set(next);
    if (token.gone()) co_return;
    controller_.notifyManualServerPick();
  }
  if (tunnelUp()) {
    co_await reconnect();
  } else if (enabled) {
    co_await connectTo(id);
  }
}

QCoro::Task<void> OwnServerRoutes::setLanSubnet(std::string id, std::string text) {
  const std::string subnet = trimmed(text);
  requirePrivate(subnet);
  (void)repo_.setLanSubnet(id, subnet);
  vpn_.settings().homeLanSubnets().rebuild();
  co_return;
}

QCoro::Task<void> OwnServerRoutes::setLanProbe(std::string id, std::string text) {
  (void)repo_.setLanProbe(id, trimmed(text));
  vpn_.settings().homeLanProbes().rebuild();
  co_return;
}

QCoro::Task<std::string> OwnServerRoutes::addFromLink(std::string text, std::optional<std::string> name) {
  const LifeToken token = life_.token();
  const std::string link = trimmed(text);
  Server parsed = parseServerConfig(link, name);
  // Refused before anything is stored.
  const std::string subnet = lanSubnetOf(link);
  requirePrivate(subnet);

  const std::vector<Server> list = co_await servers();
  token.ensure();
  const std::string credential = credentialOf(parsed);
  const auto same = std::find_if(list.begin(), list.end(), [&](const Server& s) {
    return s.address() == parsed.address() && s.port() == parsed.port() && credentialOf(s) == credential;
  });
  SettingsServices& settings = vpn_.settings();
  std::string id;
  if (same == list.end()) {
    id = parsed.id();
    co_await settings.servers().add(parsed);
  } else {
    id = same->id();
    co_await settings.servers().update(parsed.copyWith(id));
  }
  token.ensure();
  (void)repo_.markMyServer(id);
  if (!subnet.empty()) {
    (void)repo_.setLanSubnet(id, subnet);
    settings.homeLanSubnets().rebuild();
  }
  settings.myServerIds().rebuild();
  co_return id;
}

QCoro::Task<void> OwnServerRoutes::renameServer(std::string id, std::string name) {
  const LifeToken token = life_.token();
  const std::string newName = trimmed(name);
  if (newName.empty()) co_return;
  const std::vector<Server> list = co_await servers();
  if (token.gone()) co_return;
  const auto saved = std::find_if(list.begin(), list.end(), [&](const Server& s) { return s.id() == id; });
  if (saved == list.end()) co_return;
  co_await vpn_.settings().servers().update(saved->copyWith(std::nullopt, newName));
  if (token.gone()) co_return;
  if (repo_.localServerId() == id) co_await vless_.setServerName(newName);
}

QCoro::Task<void> OwnServerRoutes::forget(std::string id) {
  SettingsServices& settings = vpn_.settings();
  (void)repo_.unmarkMyServer(id);
  if (repo_.localServerId() == id) (void)repo_.setLocalServerId(std::nullopt);
  // The stored choices change at once; the holders follow them even when
  // the list write below fails.
  settings.myServerIds().rebuild();
  settings.homeRouteServerId().rebuild();
  settings.internetRouteServerIds().rebuild();
  settings.homeLanSubnets().rebuild();
  settings.homeLanProbes().rebuild();
  co_await settings.servers().remove(id);
}

QCoro::Task<void> OwnServerRoutes::clearHomeRoute() {
  if (repo_.homeRouteServerId()) {
    (void)repo_.setHomeRouteServerId(std::nullopt);
    vpn_.settings().homeRouteServerId().rebuild();
  }
  co_return;
}

}  // namespace ql
