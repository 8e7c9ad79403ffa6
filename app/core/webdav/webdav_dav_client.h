#pragma once

#include "app/core/fileindex/fs_e2e_crypto.h"
#include "app/core/fileindex/remote_index.h"
#include "app/core/http/client_exchange.h"
#include "app/core/http/http_client.h"
#include "app/core/state/async_semaphore.h"
#include "app/core/webdav/webdav_entry.h"
#include "app/core/webdav/webdav_exception.h"
#include "platform/network_interfaces.h"

#include <QCoro/QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;

namespace ql {

// The application's HTTP client for WebDAV servers and for the sync
// endpoints of its own file servers: one per connection target, created for
// a sync attempt or a screen and closed after use. Every operation takes an
// absolute http or https URL; fixed user-facing failures throw
// WebDavException, failures of the exchange itself (time-outs, connection
// failures outside listings and index fetches, a closed client) throw
// HttpTransportError. Operations may run concurrently; connections to one
// host are pooled. Runs on the thread that created it.
class WebDavDavClient : public QObject {
  Q_OBJECT
 public:
  struct Options {
    ClientExchange::Limits limits;
    // This machine's interfaces, whose addresses are checked against
    // advertised endpoints; null: the system's list.
    std::shared_ptr<const NetworkInterfaceList> localAddresses;
    // Tests only: when not empty, these certificates are the only trusted
    // authorities of https addresses (a stand-in relay's test CA). Empty in
    // the product, which keeps the system's trust store.
    QList<QSslCertificate> testCaCertificates;
  };
  using DirectCallback = std::function<void(const QStringList& endpoints)>;
  using IdentityCallback = std::function<void(const QString& slot)>;

  // Throws std::invalid_argument for a slot address that holds CR, LF or
  // another control character (it is sent as a header value).
  WebDavDavClient(QString username, QString password, bool isSyncClient = false, bool requestHash = false,
                  QString slotAddr = {});
  WebDavDavClient(QString username, QString password, bool isSyncClient, bool requestHash, QString slotAddr,
                  Options options);
  ~WebDavDavClient() override;
  WebDavDavClient(const WebDavDavClient&) = delete;
  WebDavDavClient& operator=(const WebDavDavClient&) = delete;

  const QString& username() const { return username_; }
  bool isSyncClient() const { return isSyncClient_; }
  bool requestHash() const { return requestHash_; }
  const QString& slotAddr() const { return slotAddr_; }
  // Set by the sync pass from the peer index's "enc": uploads and downloads
  // then ask for encrypted bodies when the password gives a key.
  bool transferEncryption() const { return transferEncryption_; }
  void setTransferEncryption(bool on) { transferEncryption_ = on; }

  QCoro::Task<std::vector<WebDavEntry>> list(QString folderUrl);
  QCoro::Task<void> upload(QString url, QString localFile);
  // The destination path once the verified file is in place. expectedSize
  // below 0 and an empty expectedHash are not checked.
  QCoro::Task<QString> download(QString url, QString destination, std::optional<QString> expectedHash = std::nullopt,
                                std::optional<std::int64_t> expectedSize = std::nullopt);
  QCoro::Task<void> mkcol(QString url);
  // DELETE ("delete" is a C++ keyword).
  QCoro::Task<void> remove(QString url);
  QCoro::Task<void> move(QString sourceUrl, QString destinationUrl);
  QCoro::Task<std::optional<RemoteIndex>> fetchIndex(QString baseUrl, DirectCallback onDirect,
                                                     IdentityCallback onIdentity);
  QCoro::Task<std::optional<std::int64_t>> fetchIndexVersion(QString baseUrl, DirectCallback onDirect,
                                                             IdentityCallback onIdentity);

  // {"Authorization": "Basic …"} when a user name or password is set, else
  // empty: for players and image views that fetch URLs themselves.
  QMap<QString, QString> authHeaders() const;

  // Ends every request in flight (they fail) and refuses new ones.
  void close();

  // What Qt runs at once per host and manager; more would wait in its queue.
  static constexpr int kConnectionsPerHost = 6;
  // Each manager reads its connections on a thread of its own; one thread was
  // nearly always busy during a pull of many small files (Qt reads each
  // answer's head a byte per system call), so the client spreads its
  // requests over two.
  static constexpr int kManagers = 2;
  // How many requests to one host run at once; later ones wait in the client.
  static constexpr int kRequestsPerHost = kConnectionsPerHost * kManagers;

 private:
  QNetworkRequest prepare(const QUrl& url) const;
  // Waits for one of the host's slots, then sends. Qt itself runs at most
  // six requests per host and queues the rest where no signal tells when
  // they leave the queue, so a queued request's connection limit would run
  // out while it waits; the client queues them itself instead.
  QCoro::Task<std::unique_ptr<ClientExchange>> start(QNetworkRequest request, QByteArray verb,
                                                     QIODevice* body = nullptr, QByteArray bytes = {});
  std::optional<FsE2eCrypto> crypto();
  QUrl checkedUrl(const QString& url) const;
  QCoro::Task<int> sendExpectingAnswer(ClientExchange& exchange);
  QCoro::Task<void> simple(QString url, QByteArray verb, QString failurePrefix, QList<int> successes,
                           std::optional<QString> destination);
  template <typename T, typename Read>
  QCoro::Task<std::optional<T>> fetchSync(QString url, bool onlyOk, qint64 maxBytes, DirectCallback onDirect,
                                          IdentityCallback onIdentity, Read read);

  QString username_;
  QString password_;
  bool isSyncClient_ = false;
  bool requestHash_ = false;
  QString slotAddr_;
  bool transferEncryption_ = false;
  Options options_;
  // Its managers, each reading on a thread of its own: the exchanges work
  // their replies themselves (streamed bodies, per-phase limits, a few
  // connections per host and manager).
  std::vector<std::unique_ptr<HttpClient>> http_;
  bool cryptoDerived_ = false;
  std::optional<FsE2eCrypto> crypto_;
  QList<QPointer<ClientExchange>> inFlight_;
  // Per host: the free request slots over all managers, and how many of the
  // host's requests each manager runs now.
  struct HostSlots {
    std::shared_ptr<AsyncSemaphore> free;
    std::vector<int> running;
  };
  std::map<QString, std::shared_ptr<HostSlots>> hostSlots_;
  bool closed_ = false;
};

}  // namespace ql
