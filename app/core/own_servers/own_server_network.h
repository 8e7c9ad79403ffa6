#pragma once

#include "app/core/myserver/self_server_error.h"
#include "app/core/myserver/self_server_repository.h"
#include "app/core/myserver/upnp_result.h"
#include "app/core/upnp/external_ip.h"
#include "app/core/upnp/upnp_client.h"
#include "app/core/upnp/upnp_gateway.h"
#include "platform/network_interfaces.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace ql {

class ErrorLog;
class UuidGenerator;

// Where the own servers look for the home router and their addresses. Every
// part is a setting: tests point discovery at loopback responders, hand in
// fixed interface and gateway lists and their own what-is-my-IP services.
struct OwnServerNetwork {
  // Discovery, mappings and the router's address (3 s timeout, the
  // system's interfaces and default gateways unless given).
  UpnpClient::Options upnp;
  // The web fallback for the external address.
  ExternalIpSettings externalIp;
  // Where the home LAN subnet is taken from; null: the system's interfaces.
  std::shared_ptr<const NetworkInterfaceList> interfaces;
};

// What both controllers are made with besides the host and the stores.
struct OwnServerOptions {
  OwnServerNetwork network;
  // Failures of work nobody awaits (a mapping removed after a stop, a
  // probe after a status refresh).
  std::weak_ptr<ErrorLog> errorLog;
  // The VLESS user id's source; null: the system's generator.
  UuidGenerator* uuids = nullptr;
};

// How a controller stops its server.
struct OwnServerStopOptions {
  // Leaves the should-run flag set (a restart for new parameters or peers).
  bool keepWanted = false;
  // The port whose mapping goes; the current port when none.
  std::optional<std::int64_t> portOverride = std::nullopt;
};

// The gateway a controller remembers for its whole life. Shared with the
// probes and removals it started, which may end after the controller.
using RememberedGateway = std::shared_ptr<std::optional<UpnpGateway>>;

// A port the router should forward to this computer.
struct RouterMapping {
  int port = 0;
  QString protocol;  // "TCP" or "UDP"
  QString description;
};

// What one probe of the router found.
struct RouterProbeOutcome {
  UpnpResult upnp;
  // The router's external address, else the web's; none when neither
  // answered.
  std::optional<std::string> address;
};

// The remembered gateway, or a discovery whose result is remembered (a
// discovery that found none is tried again next time).
QCoro::Task<std::optional<UpnpGateway>> rememberedGateway(UpnpClient& client, RememberedGateway remembered);

// Finds the gateway (remembered or discovered), asks it for `mapping` when
// one is given (none counts as accepted without a request) and for the
// external address; without an address from the router, the web fallback
// is asked. Never throws.
QCoro::Task<RouterProbeOutcome> probeRouter(OwnServerNetwork network, RememberedGateway remembered,
                                            std::optional<RouterMapping> mapping);

// Removes the mapping of `port` when a gateway is remembered; nothing else.
QCoro::Task<void> removeRouterMapping(OwnServerNetwork network, RememberedGateway remembered, int port,
                                      QString protocol);

// The home LAN ("a.b.c.0/24") over the configured interfaces, or none.
std::optional<std::string> detectHomeLan(const OwnServerNetwork& network);

// The error kind of a failed start request: a host error by its code (the
// one table of codes), anything else (a host without the method) a failed
// start.
SelfServerError startErrorOf(std::exception_ptr error);

// Takes the address a probe found as the servers' external address, unless
// the user typed the stored one and did not ask for this probe. Returns
// the address to publish, or none to keep the published one.
std::optional<std::string> adoptProbedAddress(SelfServerRepository& repo, const std::optional<std::string>& found,
                                              bool userAsked);

}  // namespace ql
