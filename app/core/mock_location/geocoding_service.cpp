#include "app/core/mock_location/geocoding_service.h"

#include "app/core/util/json.h"

#include <QNetworkRequest>

#include <nlohmann/json.hpp>

#include <cmath>

namespace ql {

namespace {

const QByteArray kUserAgent = "QuilVPN/1.0 (mock-location)";

// A coordinate as the service writes it: a decimal text.
std::optional<double> coordinate(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  bool ok = false;
  const double value = QString::fromStdString(it->get<std::string>()).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<MockLocation> placeFromSearchReply(const QByteArray& body, const QString& query) {
  const auto json = parseJsonText<nlohmann::json>(std::string_view(body.constData(), body.size()));
  if (json.is_discarded() || !json.is_array() || json.empty()) return std::nullopt;
  const nlohmann::json& first = json.front();
  if (!first.is_object()) return std::nullopt;
  QString label = query;
  if (const auto name = first.find("display_name"); name != first.end() && !name->is_null()) {
    if (!name->is_string()) return std::nullopt;
    label = QString::fromStdString(name->get<std::string>());
  }
  const auto lat = coordinate(first, "lat");
  const auto lng = coordinate(first, "lon");
  if (!lat || !lng) return std::nullopt;
  return MockLocation{label.section(QLatin1Char(','), 0, 0).trimmed().toStdString(), *lat, *lng};
}

GeocodingService::GeocodingService(PlaceSearchSettings settings)
    : settings_(std::move(settings)), http_(std::make_unique<HttpClient>()) {}

GeocodingService::~GeocodingService() = default;

QUrl GeocodingService::requestUrl(const QString& query) const {
  QByteArray encoded = query.toUtf8().toPercentEncoding();
  encoded.replace("%20", "+");
  return QUrl::fromEncoded(settings_.endpoint.toUtf8() + "?format=json&limit=1&accept-language=ru&q=" + encoded,
                           QUrl::StrictMode);
}

QCoro::Task<std::optional<MockLocation>> GeocodingService::search(QString query) {
  const QString trimmed = query.trimmed();
  if (trimmed.isEmpty()) co_return std::nullopt;
  const FetchResult reply = co_await ask(trimmed);
  if (!reply.ok()) co_return std::nullopt;
  co_return placeFromSearchReply(reply.body, trimmed);
}

QCoro::Task<FetchResult> GeocodingService::ask(QString query) {
  const QUrl url = requestUrl(query);
  if (!url.isValid()) {
    FetchResult invalid;
    invalid.error = FetchError::network;
    invalid.errorText = QStringLiteral("invalid search address");
    co_return invalid;
  }
  FetchRequest fetch;
  fetch.request = QNetworkRequest(url);
  fetch.request.setRawHeader("User-Agent", kUserAgent);
  fetch.limits.connect = settings_.limit;
  fetch.limits.total = settings_.limit;
  fetch.limits.maxBytes = kMaxPlaceReplyBytes;
  fetch.maxRedirects = kFollowRedirects;
  FetchResult reply = co_await http_->fetch(std::move(fetch));
  co_return reply;
}

}  // namespace ql
