#pragma once

#include "app/core/http/http_client.h"
#include "app/core/upnp/upnp_gateway.h"
#include "platform/default_gateways.h"
#include "platform/network_interfaces.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ql {

// A small client of the home router's UPnP Internet Gateway Device: finds
// the router by SSDP, reads its device description, and asks its WAN
// connection service over SOAP to add or delete a port mapping and for the
// external address.
//
// Only the gateway of a default route is trusted: a discovery answer whose
// description lives on another host, a control URL on another host than its
// description, and a remembered gateway that is no longer a default gateway
// are all passed over, so no other device on the LAN decides where mappings
// go or what address the share links carry.
//
// Nothing throws and nothing is logged: every failure ends in none or false.
// Every call runs on the calling thread's event loop; the client must live
// until the calls it started have finished.
class UpnpClient {
 public:
  struct Options {
    // The SSDP search waits half of it after each of its two passes; the
    // TCP connect that finds the local address is limited to it.
    std::chrono::milliseconds timeout{3000};
    // Where searches are sent: the SSDP multicast group. Tests point it at
    // a responder on the loopback address.
    QHostAddress ssdpAddress = QHostAddress(QStringLiteral("239.255.255.250"));
    quint16 ssdpPort = 1900;
    // This machine's interfaces; null: the system's.
    std::shared_ptr<const NetworkInterfaceList> interfaces;
    // The default routes' gateways; null: the system's.
    std::shared_ptr<const DefaultGatewayList> gateways;
    // The device description fetch, and one SOAP call.
    std::chrono::milliseconds describeLimit{5000};
    std::chrono::milliseconds soapLimit{6000};
  };

  // The search targets, in the order they are sent.
  static constexpr std::array<const char*, 2> kSearchTargets = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                                                "ssdp:all"};
  // The WAN connection services, most wanted first.
  static constexpr std::array<const char*, 3> kServiceTypes = {"urn:schemas-upnp-org:service:WANIPConnection:2",
                                                               "urn:schemas-upnp-org:service:WANIPConnection:1",
                                                               "urn:schemas-upnp-org:service:WANPPPConnection:1"};

  UpnpClient();
  explicit UpnpClient(Options options);
  ~UpnpClient();
  UpnpClient(const UpnpClient&) = delete;
  UpnpClient& operator=(const UpnpClient&) = delete;

  // The first usable gateway of the LAN, or none.
  QCoro::Task<std::optional<UpnpGateway>> discover();
  // Maps `port` of the router to the same port of this machine: first as a
  // permanent mapping, then, when the router refuses that, with a lease of
  // a day. True when the router accepted one of them.
  QCoro::Task<bool> addMapping(UpnpGateway gateway, int port, QString description,
                               QString protocol = QStringLiteral("TCP"));
  // True when the router answered the deletion.
  QCoro::Task<bool> deleteMapping(UpnpGateway gateway, int port, QString protocol = QStringLiteral("TCP"));
  // The external address the router reports, or none. Only a unicast IPv4
  // address is taken (a private or carrier-grade NAT one included, which
  // tells that the router sits behind another NAT); the dotted-quad form is
  // returned.
  QCoro::Task<std::optional<QString>> externalIp(UpnpGateway gateway);

 private:
  using Arguments = std::vector<std::pair<QString, QString>>;

  std::vector<std::uint32_t> trustedGateways() const;
  QCoro::Task<QList<QUrl>> ssdpSearch(std::vector<std::uint32_t> trusted);
  std::vector<std::uint32_t> lanInterfaces() const;
  QCoro::Task<std::optional<UpnpGateway>> describe(QUrl location);
  QCoro::Task<std::optional<QString>> localAddressFor(QUrl controlUrl);
  QCoro::Task<std::optional<QByteArray>> soap(UpnpGateway gateway, QString action, Arguments arguments);
  QCoro::Task<bool> addMappingWithLease(UpnpGateway gateway, int port, QString description, QString protocol,
                                        int lease);
  HttpClient& http();

  Options options_;
  std::unique_ptr<HttpClient> http_;
};

// The LOCATION value of an SSDP answer (header names in any letter case,
// blanks around the name and the value), or none.
std::optional<QString> ssdpLocation(const QString& datagram);
// The text of an M-SEARCH request for `target`.
QByteArray ssdpSearchRequest(const QString& target);

}  // namespace ql
