#pragma once

// Addresses on a relay. A relay endpoint is "host" or "host:port" (an IPv6
// address in brackets); relay lists come from outside, so an entry that holds
// anything else (a path, a query, user information) is refused instead of
// being allowed to change where the request goes.

#include <QString>
#include <QUrl>

#include <optional>

namespace ql {

bool isRelayEndpoint(const QString& endpoint);

// scheme://endpoint followed by `pathAndQuery` (already encoded, starting with
// "/"); none for an endpoint that is not one.
std::optional<QUrl> relayUrl(const QString& scheme, const QString& endpoint, const QString& pathAndQuery);

// Form encoding of a query component: letters, digits and "-._~" stay, a
// space becomes "+", everything else is percent-encoded UTF-8.
QString formEncoded(const QString& text);
// Component encoding (as a browser's encodeURIComponent): letters, digits and
// "-_.!~*'()" stay, everything else (a space, "/") is percent-encoded UTF-8.
QString componentEncoded(const QString& text);

}  // namespace ql
