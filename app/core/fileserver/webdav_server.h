#pragma once

// The file server of one account slot: HTTP/WebDAV over one root folder, with
// downloads (ranges, end-to-end encrypted bodies, folder ZIP) and the sync
// endpoints. Requests come from a TCP listener whose connections run on the
// HTTP I/O threads (app/core/http/http_io_threads.h), never on the thread
// that owns the server, or, through handle(), from any other transport that
// speaks HttpExchange on the owner's thread.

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
class HttpListener;
struct RequestContext;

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
    // Called on the I/O threads, by each remux request.
    std::function<std::optional<QString>()> findFfmpeg = findFfmpegBinary;
    // A remux whose ffmpeg gives no output for this long is ended and its
    // client answered with an error (504 before the head, a cut connection
    // after it); 0: no limit.
    int remuxStallMs = 60000;
    // I/O threads the connections are spread over; 0: one per core.
    int ioThreads = 0;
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
  // Connections that have not ended yet (an ended one deletes itself on its
  // I/O thread soon after).
  int openConnections() const;

  // Changed in place while running; a request keeps the values it started
  // with.
  void setReadOnly(bool on);
  void setSlotIdentity(const QString& id);
  void setDirectEndpoints(QStringList endpoints);
  // The slot's index, shared with its sync. Deleted and replaced items go
  // into the trash when there is one; deletions are recorded in the index
  // when there is one. A request in flight holds the ones it started with
  // until it ends, so the caller may drop or replace them at any time.
  void setIndex(std::shared_ptr<FolderIndex> index);
  void setTrash(std::shared_ptr<FileTrash> trash);
  // Null: the process's FileHashCache::instance().
  void setHashCache(std::shared_ptr<FileHashCache> cache);
  const Config& config() const;

  // The whole request pipeline: slot check, authentication, read-only, then
  // the method's handler. Each request runs over the server's context as it
  // is when the request starts (a shared, immutable RequestContext); the
  // handlers never see the server, so destroying it mid-request only cuts
  // the exchange and the handler unwinds.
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
  // Replaces the context with a changed copy; requests in flight keep theirs.
  void update(const std::function<void(RequestContext&)>& change);

  struct Shared;
  // Shared with the handler of the connections, which may outlive the server.
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<HttpListener> server_;
};

}  // namespace ql
