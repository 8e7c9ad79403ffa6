#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace ql {

// The public what-is-my-IP services, asked in this order over HTTPS; each
// answers with the bare address. Settings, so tests use local servers.
struct ExternalIpSettings {
  QStringList services = {QStringLiteral("https://api.ipify.org/"), QStringLiteral("https://ifconfig.me/ip")};
  // For one service, from the request to the end of its answer.
  std::chrono::milliseconds limit{5000};
};

// This network's external address as the first service that answers with
// one sees it: an IPv4 address (dotted quad) or an IPv6 address that is not
// loopback, link-local, multicast or unspecified. An answer that is anything
// else (an HTML page, a status other than 200, a timeout) moves on to the
// next service. None when no service gave one.
QCoro::Task<std::optional<QString>> fetchExternalIpViaHttp(ExternalIpSettings settings = {});

// The address an answer body holds, in the forms above; none otherwise.
std::optional<QString> externalAddressFromText(const QString& text);

}  // namespace ql
