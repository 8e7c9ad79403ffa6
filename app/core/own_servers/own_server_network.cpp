#include "app/core/own_servers/own_server_network.h"

#include "app/core/host/host_channel.h"
#include "app/core/upnp/home_lan.h"

namespace ql {

QCoro::Task<std::optional<UpnpGateway>> rememberedGateway(UpnpClient& client, RememberedGateway remembered) {
  // A copy: `co_return` of an lvalue would move the remembered one out.
  if (const std::optional<UpnpGateway> known = *remembered) co_return known;
  std::optional<UpnpGateway> found = co_await client.discover();
  if (found) *remembered = found;
  co_return found;
}

QCoro::Task<RouterProbeOutcome> probeRouter(OwnServerNetwork network, RememberedGateway remembered,
                                            std::optional<RouterMapping> mapping) {
  RouterProbeOutcome outcome;
  UpnpClient client(network.upnp);
  QCoro::Task<std::optional<UpnpGateway>> find = rememberedGateway(client, remembered);
  const std::optional<UpnpGateway> gateway = co_await find;
  if (!gateway) {
    outcome.upnp = UpnpResult{false, std::nullopt, std::nullopt, std::string(UpnpResult::kNoGateway)};
  } else {
    bool accepted = true;
    if (mapping) {
      QCoro::Task<bool> add = client.addMapping(*gateway, mapping->port, mapping->description, mapping->protocol);
      accepted = co_await add;
    }
    QCoro::Task<std::optional<QString>> ask = client.externalIp(*gateway);
    const std::optional<QString> external = co_await ask;
    if (external) outcome.address = external->toStdString();
    outcome.upnp.ok = accepted;
    outcome.upnp.externalIp = outcome.address;
    outcome.upnp.gatewayHost = gateway->controlUrl.host().toStdString();
    outcome.upnp.error = accepted ? std::nullopt : std::optional<std::string>(std::string(UpnpResult::kMappingRefused));
  }
  if (!outcome.address) {
    QCoro::Task<std::optional<QString>> fetch = fetchExternalIpViaHttp(network.externalIp);
    const std::optional<QString> web = co_await fetch;
    if (web) outcome.address = web->toStdString();
  }
  co_return outcome;
}

QCoro::Task<void> removeRouterMapping(OwnServerNetwork network, RememberedGateway remembered, int port,
                                      QString protocol) {
  const std::optional<UpnpGateway> gateway = *remembered;
  if (!gateway) co_return;
  UpnpClient client(network.upnp);
  QCoro::Task<bool> remove = client.deleteMapping(*gateway, port, protocol);
  (void)co_await remove;
}

std::optional<std::string> detectHomeLan(const OwnServerNetwork& network) {
  if (network.interfaces) return detectHomeLanSubnet(*network.interfaces);
  return detectHomeLanSubnet();
}

SelfServerError startErrorOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlatformError& e) {
    return selfServerErrorOfCode(e.code);
  } catch (...) {
    return SelfServerError::startFailed;
  }
}

std::optional<std::string> adoptProbedAddress(SelfServerRepository& repo, const std::optional<std::string>& found,
                                              bool userAsked) {
  if (!found || found->empty()) return std::nullopt;
  if (repo.externalHostTyped() && !userAsked) return std::nullopt;
  (void)repo.setExternalHost(*found);
  if (userAsked) (void)repo.setExternalHostTyped(false);
  return found;
}

}  // namespace ql
