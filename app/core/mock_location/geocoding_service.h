#pragma once

#include "app/core/http/http_client.h"
#include "app/core/routing/mock_location.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace ql {

// The longest search answer read. One result's JSON is a few KiB; a longer
// answer is no answer to a one-result search, and a server that sends one
// is not read to the end.
inline constexpr qint64 kMaxPlaceReplyBytes = 1 << 20;

// Where places are looked up: a search service of the OpenStreetMap
// Nominatim kind. Tests point it at a local stand-in.
struct PlaceSearchSettings {
  // The search address; the query keys are appended to it.
  QString endpoint = QStringLiteral("https://nominatim.openstreetmap.org/search");
  std::chrono::milliseconds limit{15000};
};

// A one-result place search.
class GeocodingService {
 public:
  explicit GeocodingService(PlaceSearchSettings settings = {});
  ~GeocodingService();
  GeocodingService(const GeocodingService&) = delete;
  GeocodingService& operator=(const GeocodingService&) = delete;

  // The request for an already trimmed query: the endpoint with
  // "?format=json&limit=1&accept-language=ru&q=" and the query form-encoded
  // (UTF-8 percent escapes, spaces as "+").
  QUrl requestUrl(const QString& query) const;

  // The first place the service finds: its name is the first comma-separated
  // part of "display_name" (of the query without one), trimmed; "lat" and
  // "lon" are decimal texts. None for an empty query and for any failure
  // (network, time-out, status other than 200, a body of another shape, a
  // coordinate that is not a finite number).
  QCoro::Task<std::optional<MockLocation>> search(QString query);
  // The answer to an already trimmed query as `search` reads it: within
  // the time limit and at most kMaxPlaceReplyBytes.
  QCoro::Task<FetchResult> ask(QString query);

 private:
  PlaceSearchSettings settings_;
  std::unique_ptr<HttpClient> http_;
};

// Reads a search reply's body as `search` does; exposed for tests.
std::optional<MockLocation> placeFromSearchReply(const QByteArray& body, const QString& query);

}  // namespace ql
