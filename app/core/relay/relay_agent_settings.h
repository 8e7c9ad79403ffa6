#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace ql {

// Where the relay agents go when nothing better is known, and whom they trust.
struct RelayAgentSettings {
  // The built-in relay endpoints, separated by ",". An agent whose relay list
  // has no usable entry connects to the host of the first one without its
  // port.
  QString defaultRelayEndpoints = QStringLiteral("relay1.quillon.link:8443");
  // Tests only: when not empty, these certificates are the only trusted
  // authorities. Empty in the product, which keeps the system's trust store.
  QList<QSslCertificate> testCaCertificates;

  // The host of the first default endpoint, without its port.
  QString fallbackRelayHost() const;
};

}  // namespace ql
