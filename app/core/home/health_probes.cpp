#include "app/core/home/health_probes.h"

#include "app/core/http/http_client.h"

#include <QNetworkRequest>

namespace ql {

namespace {

// The check's body is never looked at: only this much of it is read, and a
// longer one (a portal's page) still counts by its status.
constexpr qint64 kCheckBodyBytes = 4096;

}  // namespace

QCoro::Task<bool> checkInternet(QUrl url, std::chrono::milliseconds limit) {
  FetchRequest fetch = simpleRequest(QNetworkRequest(url), QByteArray(), limit, kCheckBodyBytes);
  fetch.accepted = {204, 200};
  fetch.truncate = true;
  const FetchResult answer = co_await boundedFetch(std::move(fetch), HttpClient::Proxy::none);
  co_return answer.ok();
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
