#pragma once

// The file server of one account slot: HTTP/WebDAV over one root folder, with
// downloads (ranges, end-to-end encrypted bodies, folder ZIP) and the sync
// endpoints. Requests come from a TCP listener on the event loop or, through
// handle(), from any other transport that speaks HttpExchange.

#include "app/core/fileindex/fs_e2e_crypto.h"
#include "app/core/http/http_exchange.h"
#include "app/core/media/ffmpeg_binary.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

class FileHashCache;
class FileTrash;
class FolderIndex;
class HttpConnection;

class WebDavServer : public QObject {
  Q_OBJECT
 public:
  struct Config {
    QString rootPath;  // absolute, no trailing separator
    QString username;
    QString password;
    int port = 0;
    bool readOnly = false;
    QString lang = QStringLiteral("ru");
    QString slotIdentity;
    // All IPv4 interfaces in the product (local network access); tests and
    // the harness use the loopback address.
    QHostAddress listenAddress = QHostAddress(QHostAddress::AnyIPv4);
    // How long a client may keep the server waiting on its connection.
    int idleTimeoutMs = 120000;
    // Where ffmpeg is, for the video remux; nullopt turns the remux off.
    std::function<std::optional<QString>()> findFfmpeg = findFfmpegBinary;
  };

  explicit WebDavServer(Config config, QObject* parent = nullptr);
  ~WebDavServer() override;

  // Binds port, port+1, ... port+31, moving on only when the address is in
  // use; throws std::runtime_error with the last error otherwise.
  void start();
  // Closes the listener and cuts every open connection.
  void stop();
  bool listening() const { return server_ != nullptr; }
  int boundPort() const;

  // Changed in place while running.
  void setReadOnly(bool on) { config_.readOnly = on; }
  void setSlotIdentity(const QString& id) { config_.slotIdentity = id; }
  void setDirectEndpoints(QStringList endpoints) { directEndpoints_ = std::move(endpoints); }
  void setIndex(FolderIndex* index) { index_ = index; }
  // Deleted and replaced items go into the trash when there is one; deletions
  // are recorded in the index when there is one.
  void setTrash(FileTrash* trash) { trash_ = trash; }
  void setHashCache(FileHashCache* cache) { hashes_ = cache; }
  const Config& config() const { return config_; }

  // The whole request pipeline: slot check, authentication, read-only, then
  // the method's handler. After a wait on anything but the exchange, the
  // handlers use no member of the server: the server may have been destroyed
  // meanwhile (its connections are cut, their handlers then unwind).
  QCoro::Task<void> handle(HttpExchange& ex);

  // Path mapping, shared by every handler (public for tests).
  // Segments of a URL path after percent-decoding, with "." skipped and ".."
  // applied; nullopt when a segment is not a safe name (the request gets 400).
  static std::optional<std::vector<std::string>> safeSegments(std::string_view urlPath);
  static std::vector<std::string> stripPrefix(std::vector<std::string> segments, std::string_view prefix);
  static std::string href(const std::vector<std::string>& segments, bool folder, std::string_view prefix);
  static std::string xml(std::string_view text);
  static std::string mime(std::string_view name);
  static std::string asciiName(std::string_view name);

  // A parsed "bytes=" range against a length: nullopt = no range (whole
  // file); a range with first > last = unsatisfiable.
  struct ByteRange {
    std::int64_t first = 0;
    std::int64_t last = -1;
    bool satisfiable() const { return first <= last; }
  };
  static std::optional<ByteRange> parseRange(std::string_view header, std::int64_t length);

 private:
  struct Request;
  QCoro::Task<void> dispatch(HttpExchange& ex, Request& r);
  QCoro::Task<void> options(HttpExchange& ex);
  QCoro::Task<void> propfind(HttpExchange& ex, Request& r);
  QCoro::Task<void> mkcol(HttpExchange& ex, Request& r);
  QCoro::Task<void> put(HttpExchange& ex, Request& r);
  QCoro::Task<void> del(HttpExchange& ex, Request& r);
  QCoro::Task<void> move(HttpExchange& ex, Request& r);
  QCoro::Task<void> lock(HttpExchange& ex, Request& r);
  QCoro::Task<void> proppatch(HttpExchange& ex, Request& r);
  QCoro::Task<void> get(HttpExchange& ex, Request& r, bool head);
  QCoro::Task<void> getFile(HttpExchange& ex, Request& r, bool head);
  QCoro::Task<void> getZip(HttpExchange& ex, Request& r, bool head);
  QCoro::Task<void> getDirJson(HttpExchange& ex, Request& r, bool head);
  QCoro::Task<void> getExplorer(HttpExchange& ex, Request& r, bool head);
  QCoro::Task<void> getThumbnail(HttpExchange& ex, Request& r, bool large, bool head);
  QCoro::Task<void> streamRemux(HttpExchange& ex, Request& r, const QString& ffmpeg, bool head);
  QCoro::Task<void> syncIndex(HttpExchange& ex, Request& r, bool versionOnly);
  QCoro::Task<std::optional<FsE2eCrypto>> crypto();

  bool authOk(const HttpRequest& req) const;
  bool mapRequest(const HttpRequest& req, Request& r) const;
  QString fsPathFor(const Request& r, const std::vector<std::string>& segments) const;

  Config config_;
  QStringList directEndpoints_;
  FolderIndex* index_ = nullptr;
  FileTrash* trash_ = nullptr;
  FileHashCache* hashes_ = nullptr;
  std::unique_ptr<QTcpServer> server_;
  std::vector<QPointer<HttpConnection>> connections_;
  std::optional<std::optional<FsE2eCrypto>> crypto_;
};

}  // namespace ql
