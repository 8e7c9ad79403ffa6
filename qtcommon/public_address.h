#pragma once
// The rule for fetching from addresses that outside data names (a pasted
// link, a saved page's pictures): only public addresses, judged over Qt's
// address type with isPublicIpv4/isPublicIpv6 of common/ip_address.h.

#include <QByteArray>
#include <QHostAddress>
#include <QUrl>

namespace ql {

// An address on the public internet.
bool isPublicAddress(const QHostAddress& address);

// The Host header for `url`: its host (brackets around an IPv6 literal) and
// the port when it names one. A request pinned to an address keeps the
// name here.
QByteArray hostHeader(const QUrl& url);

}  // namespace ql
