#include "app/core/upnp/bounded_fetch.h"

#include "app/core/util/delete_later.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <memory>

namespace ql {
namespace {

using ReplyPtr = LaterPtr<QNetworkReply>;

}  // namespace

QCoro::Task<std::optional<QByteArray>> boundedFetch(QNetworkAccessManager& nam, QNetworkRequest request,
                                                    QByteArray body, std::chrono::milliseconds limit, qint64 maxBytes) {
  // A redirect is an answer other than 200: never followed to another host.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  ReplyPtr reply(body.isNull() ? nam.get(request) : nam.post(request, body));
  QNetworkReply* r = reply.get();
  auto cut = std::make_shared<bool>(false);
  QObject::connect(r, &QNetworkReply::readyRead, r, [r, cut, maxBytes] {
    if (r->bytesAvailable() <= maxBytes) return;
    *cut = true;
    r->abort();
  });
  QTimer::singleShot(limit, r, [r, cut] {
    *cut = true;
    r->abort();
  });
  co_await r;
  if (*cut || r->error() != QNetworkReply::NoError) co_return std::nullopt;
  if (r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) co_return std::nullopt;
  QByteArray answer = r->readAll();
  if (answer.size() > maxBytes) co_return std::nullopt;
  co_return answer;
}

}  // namespace ql
