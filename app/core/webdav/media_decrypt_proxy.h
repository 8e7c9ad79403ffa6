#pragma once

// A small HTTP server on 127.0.0.1 that stands between the gallery's players
// and image views and a WebDAV server: each remote file gets a local address
// "http://127.0.0.1:<port>/m/<id>", and a request for it is answered by
// fetching the remote file with the connection's credentials. When the server
// is one of ours with end-to-end encryption, the proxy asks for the encrypted
// form ("enc=1") and decrypts it as it streams, so players that know nothing
// of the cipher can play and seek. Other servers' bodies pass unchanged.
//
// The local port needs no login, so identifiers are 128 random bits: another
// program on this machine cannot reach a remote file by trying numbers.
// Credentials go only to the connection's own origin, and redirects are
// never followed (they would carry the credentials wherever a server points).
//
// Bodies stream with back-pressure both ways: the upstream reply's buffer is
// small and the local connection's writes wait for the player, so memory
// stays flat however large the file is. One proxy belongs to one gallery.

#include "app/core/fileindex/fs_e2e_crypto.h"
#include "app/core/http/client_exchange.h"
#include "app/core/http/http_exchange.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QTcpServer;

namespace ql {

class HttpClient;
class HttpConnection;

class MediaDecryptProxy : public QObject {
  Q_OBJECT
 public:
  struct Options {
    // Until the upstream answer's head; then no data for `idle` cuts it.
    std::chrono::milliseconds connect{20000};
    std::chrono::milliseconds idle{60000};
  };

  explicit MediaDecryptProxy(QObject* parent = nullptr);
  MediaDecryptProxy(Options options, QObject* parent = nullptr);
  ~MediaDecryptProxy() override;
  MediaDecryptProxy(const MediaDecryptProxy&) = delete;
  MediaDecryptProxy& operator=(const MediaDecryptProxy&) = delete;

  // Binds 127.0.0.1 on a port the system chooses. `origin` is the
  // connection's own server (scheme, host, port): only files there get
  // `headers` (the connection's authorization) and the cipher derived from
  // its password. Does nothing while running or after dispose(); throws
  // std::runtime_error when binding fails (the caller falls back to direct
  // addresses).
  void start(const QUrl& origin, QMap<QString, QString> headers);
  bool running() const { return server_ != nullptr; }
  quint16 port() const;

  // A new local address standing for `remoteUrl` (every call makes a new
  // one); the remote address itself when the proxy does not run.
  QString localUrlFor(const QString& remoteUrl);

  // Cuts every request under way and closes the server; afterwards nothing is
  // served and localUrlFor gives remote addresses back. Never restarted.
  void dispose();

  // The cipher of a "Basic" authorization value's password; none without a
  // value, for another scheme, without ":" in the decoded text, for an empty
  // password or anything that does not decode.
  static std::optional<FsE2eCrypto> cryptoFromAuth(const std::optional<QString>& authorization);

  // "m/<id>[/...]" of a request target: the identifier, empty otherwise.
  static std::string idOfTarget(const std::string& target);

  // The upstream reply's read-ahead: what one request may hold in memory.
  static constexpr qint64 kUpstreamBuffer = 512 * 1024;

 private:
  QCoro::Task<void> handle(HttpExchange& ex);
  bool sameOrigin(const QUrl& url) const;

  Options options_;
  std::unique_ptr<QTcpServer> server_;
  // Shared with the requests under way: their replies belong to its manager,
  // which must outlive them even when the proxy goes first.
  std::shared_ptr<HttpClient> client_;
  std::optional<FsE2eCrypto> crypto_;
  QMap<QString, QString> headers_;
  QUrl origin_;
  std::map<std::string, QUrl> routes_;
  QList<QPointer<HttpConnection>> connections_;
  QList<QPointer<ClientExchange>> upstream_;
  bool disposed_ = false;
};

}  // namespace ql
