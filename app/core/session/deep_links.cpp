#include "app/core/session/deep_links.h"

#include "app/core/host/host_calls.h"
#include "common/vpn_channel_methods.h"

#include <QUrlQuery>

namespace ql {
namespace {

QCoro::Task<HostOutcome> answered(HostOutcome outcome) { co_return outcome; }

QString withToken(const char* location, const QString& token) {
  // Encoded as a URL component: everything but letters, digits and
  // "-_.!~*'()" (so "a/b" becomes "a%2Fb").
  return QString::fromLatin1(location) + QStringLiteral("?token=") +
         QString::fromLatin1(QUrl::toPercentEncoding(token, "!~*'()"));
}

}  // namespace

std::optional<QString> routeForLink(const QUrl& link) {
  // Any program or page can hand over a link: only this program's own
  // scheme counts, and the host is the word itself, not a text that holds it.
  if (link.isEmpty() || link.scheme().compare(QLatin1String("quilvpn"), Qt::CaseInsensitive) != 0) return std::nullopt;
  const QString host = link.host();
  const QString token = QUrlQuery(link).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
  const auto is = [&](QLatin1String word) { return host == word; };
  if (is(QLatin1String("reset"))) return withToken("/reset-password", token);
  if (is(QLatin1String("confirm-email"))) return withToken("/confirm-login", token);
  if (is(QLatin1String("confirm-contact"))) return withToken("/confirm-contact", token);
  return std::nullopt;
}

std::optional<QUrl> linkInArguments(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    const QUrl url(QString::fromStdString(a), QUrl::StrictMode);
    if (url.isValid() && url.scheme().size() >= 2) return url;
  }
  return std::nullopt;
}

DeepLinks::DeepLinks(HostCalls& calls, std::optional<QUrl> initialLink) : initial_(std::move(initialLink)) {
  std::weak_ptr<State> weak = state_;
  registration_ = calls.on(QString::fromLatin1(channel::tray::kOpenLink), [weak](QVariantMap args) {
    const QUrl link(args.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    auto state = weak.lock();
    if (state && link.isValid() && !link.isEmpty()) state->arrived(link);
    return answered(HostOutcome::ok());
  });
}

DeepLinks::~DeepLinks() = default;

Subscription DeepLinks::listen(std::function<void(const QUrl&)> listener) {
  state_->listener = std::move(listener);
  const std::uint64_t id = ++state_->listenerId;
  while (!state_->waiting.empty() && state_->listener) {
    const QUrl link = state_->waiting.front();
    state_->waiting.pop_front();
    state_->listener(link);
  }
  std::weak_ptr<State> weak = state_;
  return Subscription([weak, id] {
    auto state = weak.lock();
    if (state && state->listenerId == id) state->listener = nullptr;
  });
}

void DeepLinks::State::arrived(const QUrl& link) {
  if (listener) {
    // A copy: the listener may stop listening while it runs.
    const auto call = listener;
    call(link);
    return;
  }
  waiting.push_back(link);
  if (waiting.size() > kMaxWaiting) waiting.pop_front();
}

}  // namespace ql
