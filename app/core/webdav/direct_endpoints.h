#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ql {

// The direct endpoints a peer advertises in "X-QuilVPN-Direct": at most 8
// "host:port" texts in header order, "t:" marking an address on a tunnel
// interface; hosts must pass isDirectReachableHost, ports are 1-65535,
// duplicates are dropped.
QStringList parseDirectEndpoints(const std::optional<QString>& header);

// A dotted IPv4 literal (four decimal parts 0-255, no leading zeros) in
// 10/8, 127/8, 169.254/16, 172.16/12 or 192.168/16. Names and IPv6 never.
bool isDirectReachableHost(const QString& host);

// The endpoints of `endpoints` the client may follow after asking `serverHost`:
// a remote server may not point the client (which carries the account's
// credentials) at this machine's own loopback or link-local addresses, where
// other local programs listen. Loopback endpoints stay when the server itself
// was reached on loopback. `localAddresses` are this machine's addresses.
QStringList followableDirectEndpoints(const QStringList& endpoints, const QString& serverHost,
                                      const QList<QHostAddress>& localAddresses);

}  // namespace ql
