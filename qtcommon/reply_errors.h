#pragma once

#include <QNetworkReply>

namespace ql {

// True for errors of the connection itself. Qt also reports an answer's
// 4xx or 5xx status as an error; those come with the whole answer and are
// not failures of the exchange.
inline bool isExchangeError(QNetworkReply::NetworkError error) {
  if (error == QNetworkReply::NoError) return false;
  if (error == QNetworkReply::ProtocolFailure) return true;
  return error < QNetworkReply::ContentAccessDenied && error != QNetworkReply::ProxyAuthenticationRequiredError;
}

}  // namespace ql
