#pragma once

#include <QString>
#include <QUrl>

namespace ql {

// A home router's WAN connection service, as UpnpClient::discover found it.
// A value: callers keep it so later calls skip the discovery.
struct UpnpGateway {
  // The absolute control URL of the service; its host is the router.
  QUrl controlUrl;
  // The service type that matched, "urn:schemas-upnp-org:service:WANIPConnection:1".
  QString serviceType;
  // This machine's IPv4 address on the way to the router; mappings point at it.
  QString localAddress;

  bool operator==(const UpnpGateway&) const = default;
};

}  // namespace ql
