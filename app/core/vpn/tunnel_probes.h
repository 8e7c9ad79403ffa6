#pragma once

// Probes through the running engine: whether the tunnel really carries
// traffic, tested from inside the application through the engine's local
// SOCKS5 inbounds ("probe-in" on the main port, whose traffic follows the
// tunnel's routing, and the alternative inbounds on the following ports, each
// routed to one alternative server).
//
// Every probe opens its own loopback socket and closes it before it returns;
// nothing is kept between calls and no probe ever fails: every socket error,
// time limit, protocol mismatch or parse error becomes false. A missing local
// inbound (no engine yet, or the engine restarting) does not count against
// the tunnel where noted.

#include "app/core/vpn/socket_reader.h"

#include <QCoro/QCoroTask>
#include <QTcpSocket>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ql {

// Where the probes connect and what they ask for. The public endpoints and
// the inbound credentials are settings; tests point them at 127.0.0.x.
struct ProbeSettings {
  std::string loopbackHost = "127.0.0.1";
  // "probe-in"; alternative inbound i listens on altBasePort + i.
  std::uint16_t mainPort = 10809;
  std::uint16_t altBasePort = 10810;
  // The public HTTP 204 check the home screen's internet check also uses.
  std::string checkHost = "connectivitycheck.gstatic.com";
  std::uint16_t checkPort = 80;
  // Telegram data centres, tried in this order.
  std::vector<std::string> telegramAddresses = {"149.154.175.50", "149.154.167.51", "149.154.175.100"};
  std::uint16_t telegramPort = 443;
  // Offered to an inbound that asks for user name and password.
  std::string socksUser = "quilvpn";
  std::string socksPassword = "tulip";

  std::chrono::milliseconds localConnectLimit{2000};
  std::chrono::milliseconds greetingLimit{3000};
  // Covers the CONNECT reply including its bound address and port.
  std::chrono::milliseconds connectReplyLimit{6000};
  std::chrono::milliseconds httpReplyLimit{6000};
  // The whole SOCKS exchange of one Telegram address.
  std::chrono::milliseconds telegramExchangeLimit{4000};
};

// The HTTP 204 check through the main inbound; true when nothing listens
// there, so a tunnel that is not up yet does not count as broken.
QCoro::Task<bool> probeTunnelAlive(ProbeSettings settings = {});

// Whether a Telegram data centre is reachable through the inbound on `port`
// (the main one when 0): true on the first address reached, false when at
// least one SOCKS exchange was made and none succeeded, true when no address
// got past the local connection (the inbound is absent).
QCoro::Task<bool> probeTelegramViaTunnel(ProbeSettings settings = {}, std::uint16_t port = 0);

// Whether alternative server i would work: the HTTP 204 check (a missing
// inbound counts as failure) and then the Telegram test, each tried twice.
QCoro::Task<bool> probeAltCandidateWorks(int i, ProbeSettings settings = {});

// The HTTP 204 check through the SOCKS5 inbound on `port`; `whenAbsent` when
// the local connection fails.
QCoro::Task<bool> probe204ThroughSocks(ProbeSettings settings, std::uint16_t port, bool whenAbsent);

// The SOCKS5 exchange of the Telegram test on a connected socket: greeting
// with no-auth and user/password, CONNECT to the IPv4 address on the
// Telegram port. Bounded as a whole by settings.telegramExchangeLimit.
QCoro::Task<bool> socks5Connect(QTcpSocket& socket, SocketReader& reader, ProbeSettings settings, std::string ipv4);

}  // namespace ql
