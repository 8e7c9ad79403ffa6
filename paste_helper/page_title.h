#pragma once
// The title of a pasted link's page, which names its shortcut. The link
// comes from the clipboard, so it may point anywhere: at the router, a
// printer, this computer's own services. The title is therefore fetched
// only from public addresses (isPublicIpv4/isPublicIpv6 of
// common/ip_address.h): every host is resolved here once and the request
// connects to the address chosen, never resolving the name again; each
// redirect is judged the same way. Nothing else of the page is fetched.
// The fetch is the bounded call of qtcommon/bounded_fetch.h, which the
// application's downloads use too.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <optional>

namespace ql::paste {

// The seam the title fetch connects through: the address to connect to for
// a host (a name, or an address literal with or without brackets), none
// when nothing may be fetched from it.
class TitleAddresses {
 public:
  virtual ~TitleAddresses() = default;
  virtual std::optional<QHostAddress> addressFor(const QString& host, std::chrono::milliseconds limit) = 0;
};

// The product's: an address literal as it stands, a name through the
// system's resolver (given up after `limit`); the first public address.
class PublicTitleAddresses final : public TitleAddresses {
 public:
  std::optional<QHostAddress> addressFor(const QString& host, std::chrono::milliseconds limit) override;
};

// The title of an HTML body: the text between the first "<title" (any
// letter case), the first ">" after it and the first "</title>" after
// that, decoded from UTF-8 and trimmed of space, TAB, CR and LF; entities
// and tags inside stay as they are. Empty when one of the three is
// missing.
QString titleOfPage(const QByteArray& body);

// Fetches page titles with one GET each (plus redirects), waiting in a
// local event loop.
class PageTitleFetcher {
 public:
  struct Limits {
    std::chrono::milliseconds resolve{3000};
    std::chrono::milliseconds connect{3000};  // also for sending the request
    std::chrono::milliseconds receive{4000};  // without data from the server
    std::chrono::milliseconds whole{12000};   // for the whole fetch, redirects included
    qint64 maxBytes = 65536;                  // of the body searched
    int maxRedirects = 5;
  };

  explicit PageTitleFetcher(TitleAddresses& addresses) : PageTitleFetcher(addresses, Limits{}) {}
  PageTitleFetcher(TitleAddresses& addresses, Limits limits) : addresses_(addresses), limits_(limits) {}

  // Trusts these authorities instead of the system's (tests only).
  void setCaCertificates(QList<QSslCertificate> authorities) { authorities_ = std::move(authorities); }

  // The title of the page at `address` (as copied: "http://", "https://" or
  // "www."), or empty when there is none or it cannot be fetched. "www."
  // addresses are asked over https, so the link does not cross the network
  // in the clear. The status code is not examined: the body of any answer
  // is searched, after at most `maxRedirects` redirects to http or https
  // (never from https down to http).
  QString FetchPageTitle(const QString& address);

 private:
  TitleAddresses& addresses_;
  Limits limits_;
  QList<QSslCertificate> authorities_;
};

}  // namespace ql::paste
