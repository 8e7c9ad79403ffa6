#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>

namespace ql {

// Where the account service lives and how long one attempt may take. Every
// request URL is a base followed directly by the request path.
struct BillingApiSettings {
  QString primaryBase = QStringLiteral("https://api.quillon.link");
  QString fallbackBase = QStringLiteral("https://api-alt.quillon.link:8443");
  // From the start of an attempt to the arrival of its response.
  std::chrono::milliseconds attemptLimit{12000};
  // The account page of the service's web site, opened when no personal
  // one-time login address can be had.
  QString accountPage = QStringLiteral("https://quillon.link/account");
  // Tests only: when not empty, these certificates are the only trusted
  // authorities. Empty in the product, which keeps the system's trust store.
  QList<QSslCertificate> testCaCertificates;
};

}  // namespace ql
