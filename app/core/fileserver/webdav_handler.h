#pragma once

// The file server's request handlers and what they work over; shared by the
// handler files, not for other modules.

#include "app/core/fileindex/fs_e2e_crypto.h"
#include "app/core/fileserver/webdav_server.h"

#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// What a request's handlers may use, taken from the server when the request
// starts. Shared and immutable: the handlers hold it across every wait, and
// nothing in it leads back to the server, which may be destroyed while a
// handler waits on a worker (the server then cuts the exchange and the
// handler unwinds). The server replaces its context on every change; a
// request in flight keeps the one it started with, and with it the index,
// trash and hash cache it started with.
struct RequestContext {
  WebDavServer::Config config;
  QStringList directEndpoints;
  std::shared_ptr<FolderIndex> index;     // none: no sync endpoints, no tombstones
  std::shared_ptr<FileTrash> trash;       // none: deletions are final
  std::shared_ptr<FileHashCache> hashes;  // none: FileHashCache::instance()
  // The transfer cipher of the password, derived once per server; nullopt
  // without a password. `keyError` says why the derivation failed.
  std::optional<FsE2eCrypto> key;
  std::string keyError;
  // An object of the thread that owns the index, the trash and the hash
  // cache (the server's); handlers on an I/O thread use those only through
  // onOwner (owner_call.h). Lives as long as that thread.
  QObject* owner = nullptr;
};

// The handlers of one request. An object lives in the frame of the request's
// pipeline and holds only the context: no handler can reach the server.
class WebDavHandler {
 public:
  // Slot check, authentication, read-only, then the method's handler.
  static QCoro::Task<void> serve(std::shared_ptr<const RequestContext> context, HttpExchange& ex);

 private:
  struct Request {
    std::vector<std::string> segments;  // below the request root
    QString root;                       // the root, or the folder X-QuilVPN-Base names
    QString path;                       // root plus segments
    std::map<std::string, std::string> query;
    std::string prefix;  // X-Forwarded-Prefix
    bool readOnly = false;
    bool hasBase = false;
    // A share visitor: nothing outside the request root, links resolved.
    bool confined = false;
    bool failed = false;

    bool flag(const char* name, const char* value = "1") const {
      const auto it = query.find(name);
      return it != query.end() && it->second == value;
    }
    std::optional<std::string> param(const char* name) const {
      const auto it = query.find(name);
      if (it == query.end()) return std::nullopt;
      return it->second;
    }
  };

  explicit WebDavHandler(std::shared_ptr<const RequestContext> context) : ctx_(std::move(context)) {}

  QCoro::Task<void> run(HttpExchange& ex) const;
  QCoro::Task<void> dispatch(HttpExchange& ex, Request& r) const;
  QCoro::Task<void> options(HttpExchange& ex) const;
  QCoro::Task<void> propfind(HttpExchange& ex, Request& r) const;
  QCoro::Task<void> mkcol(HttpExchange& ex, Request& r) const;
  QCoro::Task<void> put(HttpExchange& ex, Request& r) const;
  QCoro::Task<void> del(HttpExchange& ex, Request& r) const;
  QCoro::Task<void> move(HttpExchange& ex, Request& r) const;
  QCoro::Task<void> lock(HttpExchange& ex, Request& r) const;
  QCoro::Task<void> proppatch(HttpExchange& ex, Request& r) const;
  QCoro::Task<void> get(HttpExchange& ex, Request& r, bool head) const;
  QCoro::Task<void> getFile(HttpExchange& ex, Request& r, bool head) const;
  QCoro::Task<void> getZip(HttpExchange& ex, Request& r, bool head) const;
  QCoro::Task<void> getDirJson(HttpExchange& ex, Request& r, bool head) const;
  QCoro::Task<void> getExplorer(HttpExchange& ex, Request& r, bool head) const;
  QCoro::Task<void> getThumbnail(HttpExchange& ex, Request& r, bool large, bool head) const;
  QCoro::Task<void> streamRemux(HttpExchange& ex, Request& r, const QString& ffmpeg, bool head) const;
  QCoro::Task<void> syncIndex(HttpExchange& ex, Request& r, bool versionOnly) const;

  bool authOk(const HttpRequest& req) const;
  bool mapRequest(const HttpRequest& req, Request& r) const;
  QString fsPathFor(const Request& r, const std::vector<std::string>& segments) const;
  // The transfer cipher, nullopt without a password; throws when it could not
  // be derived (the request fails).
  const std::optional<FsE2eCrypto>& crypto() const;

  const std::shared_ptr<const RequestContext> ctx_;
};

namespace webdav {

constexpr qint64 kFileChunk = 1024 * 1024;

// The parts between slashes, empty ones included.
std::vector<std::string_view> splitAtSlash(std::string_view text);
// Percent escapes decoded, UTF-8 sent unescaped kept; nullopt for a broken
// escape or bytes that are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);
std::string joinSegments(const std::vector<std::string>& segments);
// Whether `path`, or the nearest item above it that exists, lies inside
// `root` once links are resolved (a path through a link that leads out of
// the root does not).
bool staysInside(const QString& root, const QString& path);
// A status with no body.
QCoro::Task<void> answer(HttpExchange& ex, int status, HttpHeaders headers = {});
QCoro::Task<void> answerBody(HttpExchange& ex, int status, std::string contentType, QByteArray body, bool head,
                             HttpHeaders headers = {});

}  // namespace webdav

}  // namespace ql
