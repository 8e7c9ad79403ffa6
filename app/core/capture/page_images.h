#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace ql {

class ResourceAddresses;

// One downloaded picture of a saved page.
struct MhtPart {
  QString url;          // the absolute http or https address it came from
  QString contentType;  // type and subtype, always "image/..."
  QByteArray bytes;     // the body as received
  bool operator==(const MhtPart&) const = default;
};

// Downloads the pictures of a saved page, one after another, each from the
// address `addresses` allows for its host (never resolving the name again,
// so a name cannot lead elsewhere between the check and the connection).
// Failures only leave a picture out. Redirects are not followed; only
// status 200 with a body of at most `maxBytes` and an image media type is
// kept.
class PageImageFetcher {
 public:
  struct Limits {
    int maxImages = 40;                         // later addresses are never requested
    std::chrono::milliseconds budget{20000};    // no new request once this has passed
    std::chrono::milliseconds connect{6000};    // to open the connection
    std::chrono::milliseconds answer{6000};     // from the request to the answer's head
    std::chrono::milliseconds bodyIdle{6000};   // without body data
    std::chrono::milliseconds body{15000};      // for the whole body once the head is in
    qint64 maxBytes = qint64(8) * 1024 * 1024;  // announced or received
  };

  explicit PageImageFetcher(ResourceAddresses& addresses) : PageImageFetcher(addresses, Limits{}) {}
  PageImageFetcher(ResourceAddresses& addresses, Limits limits) : addresses_(addresses), limits_(limits) {}

  // Trusts these authorities instead of the system's (tests only).
  void setCaCertificates(QList<QSslCertificate> authorities) { authorities_ = std::move(authorities); }

  // The pictures of `urls` (absolute http or https addresses, in order)
  // that could be fetched, in that order. `referer`, when not empty, goes
  // with every request.
  QCoro::Task<std::vector<MhtPart>> fetchImages(QStringList urls, std::optional<QString> referer);

 private:
  ResourceAddresses& addresses_;
  Limits limits_;
  QList<QSslCertificate> authorities_;
};

}  // namespace ql
