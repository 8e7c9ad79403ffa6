#pragma once

#include "app/core/vpn/tunnel_probes.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace ql {

// Where the health probe looks: the connectivity check made directly (not
// through the tunnel) and the probes through the engine's inbounds.
struct HealthProbeSettings {
  // Answers 204 (or 200) when the network works; a setting, so tests point
  // it at a loopback server.
  QUrl internetCheckUrl{QStringLiteral("https://www.gstatic.com/generate_204")};
  std::chrono::milliseconds internetCheckLimit{4000};
  // The engine's inbounds, the check host through them and the messenger's
  // addresses.
  ProbeSettings tunnel;
};

// The four checks of one health probe run. No check throws: every failure
// is false. The product's come from `realHealthProbes`; tests of the
// coordinator's decisions may script them.
struct HealthProbes {
  // The connectivity check, made directly.
  std::function<QCoro::Task<bool>()> internet;
  // The HTTP 204 check through the main inbound.
  std::function<QCoro::Task<bool>()> tunnelAlive;
  // The messenger's data centres through the main inbound.
  std::function<QCoro::Task<bool>()> telegram;
  // Whether alternative server i would carry traffic.
  std::function<QCoro::Task<bool>(int)> altWorks;
};

// The real checks. A main inbound that refuses the local connection fails
// the tunnel check: while the status says connected, a missing inbound means
// the engine is gone, not that it is still starting.
HealthProbes realHealthProbes(HealthProbeSettings settings);

// One GET of `url` within `limit`, never through a proxy; true for 204 and
// 200.
QCoro::Task<bool> checkInternet(QUrl url, std::chrono::milliseconds limit);

}  // namespace ql
