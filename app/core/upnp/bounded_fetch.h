#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

namespace ql {

// One request whose whole answer must arrive within `limit` and hold at
// most `maxBytes`: the body of a 200 answer, or none for any other status,
// a redirect, an error, a timeout or a longer body. A GET when `body` is
// null, else a POST of it.
QCoro::Task<std::optional<QByteArray>> boundedFetch(QNetworkAccessManager& nam, QNetworkRequest request,
                                                    QByteArray body, std::chrono::milliseconds limit, qint64 maxBytes);

}  // namespace ql
