#include "app/core/home/health_probes.h"

#include "app/core/util/delete_later.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace ql {

QCoro::Task<bool> checkInternet(QUrl url, std::chrono::milliseconds limit) {
  const LaterPtr<QNetworkAccessManager> nam = makeLater<QNetworkAccessManager>();
  nam->setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  const LaterPtr<QNetworkReply> reply(nam->get(request));
  QTimer::singleShot(limit, reply.get(), &QNetworkReply::abort);
  co_await reply.get();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  co_return reply->error() == QNetworkReply::NoError && (status == 204 || status == 200);
}

HealthProbes realHealthProbes(HealthProbeSettings settings) {
  auto s = std::make_shared<const HealthProbeSettings>(std::move(settings));
  HealthProbes probes;
  probes.internet = [s] { return checkInternet(s->internetCheckUrl, s->internetCheckLimit); };
  // An engine that does not listen (no tunnel yet, or the helper's monitor
  // restarting it) is no broken tunnel.
  probes.tunnelAlive = [s] { return probeTunnelAlive(s->tunnel); };
  probes.telegram = [s] { return probeTelegramViaTunnel(s->tunnel); };
  probes.altWorks = [s](int i) { return probeAltCandidateWorks(i, s->tunnel); };
  return probes;
}

}  // namespace ql
