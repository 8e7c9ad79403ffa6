/*
 * Talks to a WebDAV server through coroutines: listing, transfers, folder changes and the two sync
 * index queries. An operation checks its address, builds a request with the shared headers and
 * passes it to start(), which waits for one of the host's slots and returns an exchange; the
 * caller then reads the status and the body. The slot goes back when the exchange ends, whatever
 * the outcome. File writes, hashing and index parsing run on pool threads, while the client's own
 * state is used on the event loop. After close() running exchanges are aborted and new or waiting
 * requests fail.
 */
#include "app/core/webdav/webdav_dav_client.h"

#include "app/core/fileindex/folder_index.h"
#include "app/core/fileindex/sha256_stream.h"
#include "app/core/util/json.h"
#include "app/core/webdav/direct_endpoints.h"
#include "app/core/webdav/multistatus.h"
#include "app/core/webdav/upload_body.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace ql {
namespace {

// Same query as the one below plus the content hash, which has a namespace of its own;
// parseMultistatus() matches it by local name. list() picks between the two by requestHash_.
constexpr char kPropfindWithHash[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" xmlns:n=\"urn:quilvpn\">"
    "<d:prop><d:displayname/><d:resourcetype/><d:getcontentlength/><d:getlastmodified/>"
    "<n:contenthash/></d:prop></d:propfind>";
constexpr char kPropfind[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\">"
    "<d:prop><d:displayname/><d:resourcetype/><d:getcontentlength/><d:getlastmodified/>"
    "</d:prop></d:propfind>";

// Index answers nest four levels; anything far deeper is not one.
constexpr std::size_t kMaxIndexDepth = 32;
// The largest answers read whole: a peer's folder index (a million rows fit),
// a folder listing and an index version. Past them the peer is faulty or
// hostile, and reading on would only fill the memory.
constexpr qint64 kMaxIndexBytes = qint64(64) << 20;
constexpr qint64 kMaxListingBytes = qint64(16) << 20;
constexpr qint64 kMaxVersionBytes = qint64(64) << 10;
// How much of a downloaded body Qt may hold before the file catches up.
constexpr qint64 kDownloadBuffer = 1 << 20;
// The size of the writes a download makes to its file.
constexpr qsizetype kWriteBlock = qsizetype(256) << 10;

bool is2xx(int status) { return status >= 200 && status < 300; }

// The file side of one download, worked on a pool thread: the event loop
// only gathers the body into blocks and hands each over. One job runs at a
// time per download (each is awaited before the next is handed over), so
// nothing here is touched by two threads at once.
class DownloadSink {
 public:
  // `error` is filled for `failed`, and `received` once the file has been written and closed;
  // before that it stays 0.
  struct Outcome {
    enum class Kind { placed, failed, cutShort, corrupt };
    Kind kind = Kind::placed;
    QString error;
    qint64 received = 0;
  };

  // The path is kept twice: as text for messages, and as the file system's bytes for the system
  // calls. Nothing is created on disk until the first write().
  explicit DownloadSink(QString part) : part_(std::move(part)), path_(QFile::encodeName(part_).toStdString()) {}
  ~DownloadSink() {
    if (fd_ >= 0) ::close(fd_);
  }
  DownloadSink(const DownloadSink&) = delete;
  DownloadSink& operator=(const DownloadSink&) = delete;

  // Empty, or what went wrong.
  QString write(const QByteArray& block) {
    // Opened on the first block, so a refused request leaves no file behind. O_TRUNC drops what an
    // earlier interrupted download left under the same name.
    if (fd_ < 0) {
      const QString folder = QFileInfo(part_).absolutePath();
      if (!QDir().mkpath(folder)) return QStringLiteral("cannot create the folder ") + folder;
      fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd_ < 0) return failure();
    }
    // The hash takes the whole block once, before the loop: write() may accept a block in parts,
    // and hashing inside the loop would have to follow those parts.
    if (!sha_.add(block.constData(), std::size_t(block.size()))) return part_ + QStringLiteral(": cannot hash");
    const char* at = block.constData();
    qsizetype left = block.size();
    while (left > 0) {
      // A short write is normal and continues where it stopped: if 100000 of 262144 bytes are
      // taken, the next call offers the remaining 162144. An interruption by a signal is simply
      // tried again.
      const ssize_t n = ::write(fd_, at, std::size_t(left));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failure();
      at += n;
      left -= n;
    }
    return {};
  }

  // Writes the rest, checks size and hash of what the file holds, and only
  // then gives it its name.
  Outcome finish(const QByteArray& rest, const QString& destination, std::optional<QString> expectedHash,
                 std::optional<std::int64_t> expectedSize) {
    Outcome out;
    // An empty body still leaves an (empty) file.
    QString error = write(rest);
    struct stat st {};
    // Asked before closing, since it needs the descriptor. The size comes from the file itself,
    // not from a count of bytes handed over.
    if (error.isEmpty() && ::fstat(fd_, &st) != 0) error = failure();
    if (error.isEmpty()) {
      // The member is cleared before close(), so neither discard() nor the destructor closes the
      // same number again, even if this close reports an error.
      const int fd = std::exchange(fd_, -1);
      if (::close(fd) != 0) error = failure();
    }
    if (!error.isEmpty()) {
      out.kind = Outcome::Kind::failed;
      out.error = error;
      return out;
    }
    out.received = qint64(st.st_size);
    // Checked before the hash, because a short file would also fail the hash and be reported as
    // damaged instead of incomplete. A missing or negative expected size skips the check.
    if (expectedSize && *expectedSize >= 0 && out.received != *expectedSize) {
      out.kind = Outcome::Kind::cutShort;
      return out;
    }
    const std::optional<std::string> digest = sha_.hex();
    // The texts are compared exactly, so the expected hash must be written the way hex() writes
    // it. Without an expected hash nothing is compared; with one, a digest that could not be
    // computed counts as a mismatch.
    if (expectedHash && !expectedHash->isEmpty() && (!digest || QString::fromStdString(*digest) != *expectedHash)) {
      out.kind = Outcome::Kind::corrupt;
      return out;
    }
    std::error_code renameError;
    // Replaces an existing destination in one step: the part file lies in the same folder, so
    // readers see the old file or the complete new one.
    std::filesystem::rename(path_, QFile::encodeName(destination).toStdString(), renameError);
    if (renameError) {
      out.kind = Outcome::Kind::failed;
      out.error = destination + QStringLiteral(": ") + QString::fromStdString(renameError.message());
    }
    return out;
  }

  // What is left of a download that failed; only once no job runs.
  void discard() {
    // Without a created file unlink() just fails, and that result is ignored.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    ::unlink(path_.c_str());
  }

 private:
  // Reads errno, so it has to be called right after the system call that failed, before another
  // call can change it.
  QString failure() const { return part_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)); }

  QString part_;
  std::string path_;
  // -1 before the first write and again after closing; write() opens the file when it sees this
  // value.
  int fd_ = -1;
  Sha256Stream sha_;
};

// The prefix brings the opening bracket and this adds the closing one: "MKCOL (" with 500 would
// give "MKCOL (500)".
QString statusText(const char* prefix, int status) {
  return QString::fromUtf8(prefix) + QString::number(status) + QLatin1Char(')');
}

// Meant for text that goes into a header, where a line break would end the header and begin
// another. Tabs are refused as well.
bool hasControl(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
  }
  return false;
}

QString syncUrl(const QString& base, const char* query) {
  return base + (base.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + QLatin1String(query);
}

// Earlier "enc" items are removed first, so an address that already says "enc=0" ends up with a
// single "enc=1".
QUrl withEnc(QUrl url) {
  QUrlQuery query(url);
  query.removeAllQueryItems(QStringLiteral("enc"));
  query.addQueryItem(QStringLiteral("enc"), QStringLiteral("1"));
  url.setQuery(query);
  return url;
}

std::optional<OrderedJson> decodeJson(const QByteArray& body) {
  // Parsed from the received bytes themselves; only a body that fails as it
  // is and holds bytes outside ASCII is read again with malformed UTF-8
  // replaced, as it always was.
  const std::string_view bytes(body.constData(), std::size_t(body.size()));
  // Tested on the raw text, so a deeply nested body is turned away before a value tree is built
  // from it.
  if (textNestsDeeperThan(bytes, kMaxIndexDepth)) return std::nullopt;
  // With exceptions switched off, bad input comes back as a discarded value.
  OrderedJson value = OrderedJson::parse(bytes, nullptr, false);
  if (!value.is_discarded()) return value;
  if (std::none_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  const std::string text = QString::fromUtf8(body).toStdString();
  value = OrderedJson::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> versionOf(const QByteArray& body) {
  const auto value = decodeJson(body);
  if (!value || !value->is_object()) return std::nullopt;
  const auto it = value->find("version");
  if (it == value->end() || !it->is_number()) return std::nullopt;
  // The JSON library counts unsigned numbers as integers too, so both tests are needed to single
  // out the signed ones. A plain 7 is parsed as unsigned and takes the next branch; -7 is handled
  // here.
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    // An unsigned value above 2^63 - 1 would turn negative in the cast, so it gives none.
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  // Fractions are cut towards zero: 12.9 gives 12 and 1e3 gives 1000. The range is checked before
  // the cast, because converting a double that does not fit is undefined.
  const double d = std::trunc(it->get<double>());
  // 2^63 itself does not fit.
  if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(d);
}

// A body that is not JSON and JSON that parseWire() rejects both give none, so the caller of
// fetchIndex() sees them as it sees a 404.
std::optional<RemoteIndex> indexOf(const QByteArray& body) {
  const auto value = decodeJson(body);
  if (!value) return std::nullopt;
  try {
    return FolderIndex::parseWire(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

WebDavDavClient::WebDavDavClient(QString username, QString password, bool isSyncClient, bool requestHash,
                                 QString slotAddr)
    : WebDavDavClient(std::move(username), std::move(password), isSyncClient, requestHash, std::move(slotAddr),
                      Options{}) {}

WebDavDavClient::WebDavDavClient(QString username, QString password, bool isSyncClient, bool requestHash,
                                 QString slotAddr, Options options)
    : username_(std::move(username)),
      password_(std::move(password)),
      isSyncClient_(isSyncClient),
      requestHash_(requestHash),
      slotAddr_(std::move(slotAddr)),
      options_(std::move(options)),
      http_() {
  // The address is sent as a header by prepare(), so it is checked once here and a bad one stops
  // construction.
  if (hasControl(slotAddr_)) throw std::invalid_argument("slot address holds a control character");
  // Qt runs at most six requests to one host at a time in one manager; several managers raise that
  // limit, and start() spreads the requests over them.
  for (int i = 0; i < kManagers; ++i) {
    http_.push_back(std::make_unique<HttpClient>());
    // No automatic redirects: they would carry the credentials to wherever a
    // server points, and MKCOL treats 301 as an answer of its own.
    http_.back()->manager().setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  }
}

WebDavDavClient::~WebDavDavClient() { close(); }

// The flag is set first, so code resumed by an abort cannot start anything new. The list is copied
// and emptied before the loop because such code may change it or destroy another exchange, which
// the weak pointers then show as null. Calling it twice does no harm, and the destructor relies on
// that.
void WebDavDavClient::close() {
  closed_ = true;
  const auto running = inFlight_;
  inFlight_.clear();
  for (const auto& exchange : running) {
    if (exchange) exchange->abort();
  }
}

QMap<QString, QString> WebDavDavClient::authHeaders() const {
  QMap<QString, QString> headers;
  // One of the two is enough to send the header: an empty name with the password "p" encodes ":p"
  // as "OnA=".
  if (username_.isEmpty() && password_.isEmpty()) return headers;
  headers.insert(
      QStringLiteral("Authorization"),
      QStringLiteral("Basic ") + QString::fromLatin1((username_ + QLatin1Char(':') + password_).toUtf8().toBase64()));
  return headers;
}

// Derived on first use and then kept. The separate flag also remembers a derivation that gave no
// key, which an empty crypto_ alone could not tell from one not yet tried.
std::optional<FsE2eCrypto> WebDavDavClient::crypto() {
  if (!cryptoDerived_) {
    crypto_ = FsE2eCrypto::derive(password_);
    cryptoDerived_ = true;
  }
  return crypto_;
}

// The gate the addresses of all requests pass before anything is sent, including the destination
// of a move. It throws for a closed client, so a late call fails here without waiting for a slot.
QUrl WebDavDavClient::checkedUrl(const QString& text) const {
  if (closed_) throw HttpTransportError(HttpTransportError::Kind::Closed, QStringLiteral("client closed"));
  const QUrl url(text);
  const QString scheme = url.scheme().toLower();
  // Qt would also open file: and data: addresses; a peer's base address
  // must never turn into a local file read.
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty()) {
    throw HttpTransportError(HttpTransportError::Kind::Invalid, QStringLiteral("not an http address: ") + text);
  }
  return url;
}

QNetworkRequest WebDavDavClient::prepare(const QUrl& url) const {
  QNetworkRequest request(url);
  // Without HTTP/2 a running request occupies one of the manager's connections, which is what the
  // counting in start() is based on.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Together with the next line this keeps Qt's cache out of both directions, so an answer
  // reflects the server's present state.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  // Naming an encoding ourselves turns Qt's transparent decompression off:
  // sizes and hashes are checked on the bytes as sent.
  request.setRawHeader("Accept-Encoding", "identity");
  const auto auth = authHeaders();
  for (auto it = auth.begin(); it != auth.end(); ++it) request.setRawHeader(it.key().toLatin1(), it.value().toLatin1());
  if (isSyncClient_) request.setRawHeader("X-QuilVPN-Sync", "1");
  if (!slotAddr_.isEmpty()) request.setRawHeader("X-QuilVPN-Slot-Addr", slotAddr_.toUtf8());
  // These certificates replace the system's list for the request; they are not added to it.
  if (!options_.testCaCertificates.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(options_.testCaCertificates);
    request.setSslConfiguration(tls);
  }
  return request;
}

// Waits for a slot, sends the request and returns the exchange that watches it. A `body` belongs
// to the caller until a reply exists and to the reply from then on, so a throw during the wait
// leaves the caller to delete it. `bytes` is used when there is no `body` and the verb is not GET.
QCoro::Task<std::unique_ptr<ClientExchange>> WebDavDavClient::start(QNetworkRequest request, QByteArray verb,
                                                                    QIODevice* body, QByteArray bytes) {
  if (closed_) throw HttpTransportError(HttpTransportError::Kind::Closed, QStringLiteral("client closed"));
  const QUrl url = request.url();
  const QString host = url.scheme() + QLatin1Char(':') + url.host() + QLatin1Char(':') +
                       QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
  auto& queue = hostSlots_[host];
  if (!queue) {
    queue = std::make_shared<HostSlots>();
    queue->free = std::make_shared<AsyncSemaphore>(kRequestsPerHost);
    queue->running.assign(std::size_t(kManagers), 0);
  }
  // Shared with the exchange, which may outlive the client.
  const std::shared_ptr<HostSlots> held = queue;
  // The client may be deleted while this waits for a slot; after the wait no member may be touched
  // until the pointer has been checked.
  QPointer<WebDavDavClient> self = this;
  co_await held->free->acquire();
  // The slot was already granted, so it has to be given back before throwing, or the host would
  // lose one for good and later waiters could hang.
  if (!self || closed_) {
    held->free->release();
    throw HttpTransportError(HttpTransportError::Kind::Closed, QStringLiteral("client closed"));
  }
  // The manager with the fewest of this host's requests: with at most six
  // per manager running, none of them queues a request inside Qt.
  const std::size_t pick =
      std::size_t(std::min_element(held->running.begin(), held->running.end()) - held->running.begin());
  // The first smallest count wins: 2, 1, 1 picks index 1. Nothing is awaited between choosing and
  // counting, so two requests cannot both act on the same old numbers.
  ++held->running[pick];
  QNetworkAccessManager& manager = http_[pick]->manager();
  QNetworkReply* reply = nullptr;
  if (body) {
    reply = manager.sendCustomRequest(request, verb, body);
    body->setParent(reply);  // Qt reads it until the reply ends
  } else if (verb == "GET") {
    reply = manager.get(request);
  } else {
    reply = manager.sendCustomRequest(request, verb, bytes);
  }
  auto exchange = std::make_unique<ClientExchange>(reply, options_.limits);
  // Captures the shared counters and not the client, so it still works when the exchange ends
  // after the client is gone. Count and slot are returned together; otherwise the choice of
  // manager would drift from what really runs.
  exchange->onEnd([held, pick] {
    --held->running[pick];
    held->free->release();
  });
  // Entries of destroyed exchanges have become null and are dropped here, which keeps the list
  // from growing with each request made.
  inFlight_.removeAll(QPointer<ClientExchange>());
  inFlight_.append(exchange.get());
  co_return exchange;
}

// Turns a failure to connect into a message for the user and lets other transport errors through
// unchanged. list() and fetchSync() use it; transfers and simple() await the head directly, so
// their callers get the transport error itself.
QCoro::Task<int> WebDavDavClient::sendExpectingAnswer(ClientExchange& exchange) {
  try {
    co_return co_await exchange.awaitHead();
  } catch (const HttpTransportError& e) {
    if (e.kind() != HttpTransportError::Kind::Connect) throw;
    throw WebDavException(QStringLiteral("Нет соединения: ") + QString::fromStdString(e.what()));
  }
}

QCoro::Task<std::vector<WebDavEntry>> WebDavDavClient::list(QString folderUrl) {
  QNetworkRequest request = prepare(checkedUrl(folderUrl));
  request.setRawHeader("Depth", "1");
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml; charset=utf-8"));
  QByteArray query(requestHash_ ? kPropfindWithHash : kPropfind);
  auto exchange = co_await start(request, "PROPFIND", nullptr, std::move(query));
  const int status = co_await sendExpectingAnswer(*exchange);
  if (status == 401) {
    co_await exchange->drain();
    throw WebDavException(QStringLiteral("Требуются логин и пароль"), 401);
  }
  // A multistatus answer is 207, so it passes as success along with the rest of the 2xx range.
  if (!is2xx(status)) {
    co_await exchange->drain();
    throw WebDavException(statusText("Ошибка сервера (", status), status);
  }
  const QByteArray body = co_await exchange->readAll(kMaxListingBytes);
  co_return parseMultistatus(QString::fromUtf8(body), folderUrl);
}

QCoro::Task<void> WebDavDavClient::upload(QString url, QString localFile) {
  QUrl target = checkedUrl(url);
  std::optional<FsE2eCrypto> key;
  if (transferEncryption_) key = crypto();
  // Tells the server that the body is ciphertext. The request must be built from this changed
  // address, so prepare() comes later.
  if (key) target = withEnc(target);
  auto* body = new UploadBody(localFile, key);
  // Opened before the request is built, because the length and, with a key, the nonce are settled
  // here and the length goes into the header below.
  if (!body->openBody()) {
    const QString error = body->errorString();
    delete body;
    throw std::runtime_error((QStringLiteral("cannot read ") + localFile + QStringLiteral(": ") + error).toStdString());
  }
  QNetworkRequest request = prepare(target);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
  // A sequential device cannot tell Qt its length in advance, so it is stated here. A file of 1000
  // bytes sent with a key announces 1016, the nonce included.
  request.setHeader(QNetworkRequest::ContentLengthHeader, body->bodyLength());
  // Stream from the file: without this Qt copies a sequential body into
  // memory before sending it.
  request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  std::unique_ptr<ClientExchange> exchange;
  try {
    exchange = co_await start(request, "PUT", body);
  } catch (...) {
    // A client closed during the wait for a slot throws before any reply has taken the body over,
    // so it is still ours to delete.
    delete body;
    throw;
  }
  const int status = co_await exchange->awaitHead();
  co_await exchange->drain();
  if (is2xx(status)) co_return;
  if (status == 403) throw WebDavException(QStringLiteral("Только просмотр"));
  throw WebDavException(statusText("Ошибка загрузки (", status));
}

// Streams the answer into "<destination>.part" and renames it once size and hash agree, so
// `destination` is not touched by a failed download. Chunks are decrypted on the event loop,
// gathered into blocks and written by one pool job at a time. Size and hash describe the decrypted
// bytes, as those are what the file holds.
QCoro::Task<QString> WebDavDavClient::download(QString url, QString destination, std::optional<QString> expectedHash,
                                               std::optional<std::int64_t> expectedSize) {
  QUrl source = checkedUrl(url);
  std::optional<FsE2eCrypto> key;
  if (transferEncryption_) key = crypto();
  if (key) source = withEnc(source);
  auto exchange = co_await start(prepare(source), "GET");
  // When this much is waiting unread Qt stops taking data from the socket, so a slow disk slows
  // the sender instead of filling memory.
  exchange->reply()->setReadBufferSize(kDownloadBuffer);
  const int status = co_await exchange->awaitHead();
  if (!is2xx(status)) {
    co_await exchange->drain();
    throw WebDavException(statusText("Ошибка загрузки (", status));
  }
  // Asking for "enc=1" is not enough: a server that does not know it sends the plain file, and
  // decrypting that would ruin it. The answer's own header decides.
  const bool encrypted = key && exchange->reply()->rawHeader("X-QuilVPN-Enc") == "1";
  const QString part = destination + QStringLiteral(".part");
  // Shared with the pool jobs, so a job still running keeps the sink alive even if this coroutine
  // is destroyed.
  const auto sink = std::make_shared<DownloadSink>(part);
  // The block the pool is writing now, if any.
  QFuture<QString> writing;
  // A catch block may not contain co_await, and the cleanup has to wait for a running write; the
  // exception is therefore stored and thrown again afterwards.
  std::exception_ptr failure;
  try {
    std::optional<FsE2eCrypto::Decryptor> decryptor;
    if (encrypted) decryptor.emplace(*key);
    // The body arrives in pieces of a few KiB; they go to the file in larger
    // blocks, one hand-over and one system call per block.
    QByteArray pending;
    while (auto chunk = co_await exchange->nextChunk()) {
      const QByteArray data = decryptor ? decryptor->update(*chunk) : *chunk;
      if (data.isEmpty()) continue;
      // A chunk that is large enough alone becomes the block without copying its bytes.
      if (pending.isEmpty() && data.size() >= kWriteBlock) {
        pending = data;
      } else {
        // Handing a block over leaves an empty array with no capacity, so the space is reserved
        // anew for the next one.
        if (pending.capacity() < kWriteBlock) pending.reserve(kWriteBlock);
        pending.append(data);
      }
      if (pending.size() < kWriteBlock) continue;
      // The previous block must be finished first: two jobs at once could swap the order of bytes
      // in the file and in the hash. It also limits memory to one block being written and one
      // being gathered. A write error surfaces here, one block late.
      if (writing.isValid()) {
        const QString error = co_await writing;
        if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
      }
      writing = QtConcurrent::run([sink, block = std::exchange(pending, QByteArray())] { return sink->write(block); });
    }
    if (writing.isValid()) {
      const QString error = co_await writing;
      if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    }
    // Its result has been taken, so the cleanup below must find nothing left to wait for.
    writing = QFuture<QString>();
    QFuture<DownloadSink::Outcome> finishing =
        QtConcurrent::run([sink, rest = std::move(pending), destination, expectedHash, expectedSize] {
          return sink->finish(rest, destination, expectedHash, expectedSize);
        });
    const DownloadSink::Outcome outcome = co_await finishing;
    // Trouble with the local disk becomes std::runtime_error; a body that does not match what was
    // expected becomes WebDavException, so callers can tell them apart.
    switch (outcome.kind) {
      case DownloadSink::Outcome::Kind::placed:
        break;
      case DownloadSink::Outcome::Kind::failed:
        throw std::runtime_error(outcome.error.toStdString());
      case DownloadSink::Outcome::Kind::cutShort:
        throw WebDavException(QStringLiteral("Файл доехал не полностью (") + QString::number(outcome.received) +
                              QStringLiteral(" ≠ ") + QString::number(expectedSize.value_or(-1)) +
                              QStringLiteral("): ") + url);
      case DownloadSink::Outcome::Kind::corrupt:
        throw WebDavException(QStringLiteral("Файл доехал повреждённым: ") + url);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The transfer is stopped first, then the running write is awaited, then the file is removed.
    exchange->abort();
    // A block still being written would otherwise land after the removal.
    if (writing.isValid()) co_await writing;
    sink->discard();
    std::rethrow_exception(failure);
  }
  co_return destination;
}

// Runs a request whose answer body does not matter. Any 2xx status is success, and `successes`
// adds the codes that mean the wanted state already exists. The prefix ends in an open bracket,
// which is closed after the status.
QCoro::Task<void> WebDavDavClient::simple(QString url, QByteArray verb, QString failurePrefix, QList<int> successes,
                                          std::optional<QString> destination) {
  QNetworkRequest request = prepare(checkedUrl(url));
  if (destination) {
    request.setRawHeader("Destination", checkedUrl(*destination).toEncoded());
    // With "F" the server refuses to replace something at the destination and answers 412, which
    // ends in the exception below.
    request.setRawHeader("Overwrite", "F");
  }
  auto exchange = co_await start(request, verb);
  const int status = co_await exchange->awaitHead();
  co_await exchange->drain();
  if (is2xx(status) || successes.contains(status)) co_return;
  throw WebDavException(failurePrefix + QString::number(status) + QLatin1Char(')'), status);
}

QCoro::Task<void> WebDavDavClient::mkcol(QString url) {
  // 405: the folder is already there; 301: a server that redirects to the
  // folder's "/" form has it too.
  QList<int> alsoFine;
  alsoFine << 405 << 301;
  co_await simple(std::move(url), QByteArray("MKCOL"), QString::fromLatin1("MKCOL ("), alsoFine, std::nullopt);
}

QCoro::Task<void> WebDavDavClient::remove(QString url) {
  QList<int> alsoFine;
  alsoFine << 404;  // already gone
  co_await simple(std::move(url), QByteArray("DELETE"), QString::fromLatin1("DELETE ("), alsoFine, std::nullopt);
}

QCoro::Task<void> WebDavDavClient::move(QString sourceUrl, QString destinationUrl) {
  // No extra codes here: a missing source (404) is an error for a move, unlike for remove().
  co_await simple(std::move(sourceUrl), QByteArray("MOVE"), QString::fromLatin1("MOVE ("), QList<int>(),
                  std::move(destinationUrl));
}

// Shared course of the two index queries. 401 and 403 throw in both. With `onlyOk` any other
// status than 200 gives none; without it 404 gives none and other failures throw. The callbacks
// run after a good status but before the body is read, so they have their news even if reading
// then fails. `read` runs on a pool thread and must not touch the client.
template <typename T, typename Read>
QCoro::Task<std::optional<T>> WebDavDavClient::fetchSync(QString url, bool onlyOk, qint64 maxBytes,
                                                         DirectCallback onDirect, IdentityCallback onIdentity,
                                                         Read read) {
  const QUrl target = checkedUrl(url);
  auto exchange = co_await start(prepare(target), "GET");
  QPointer<WebDavDavClient> self = this;
  const int status = co_await sendExpectingAnswer(*exchange);
  if (status == 401 || status == 403) {
    co_await exchange->drain();
    if (status == 401) throw WebDavException(QStringLiteral("Требуются логин и пароль"), 401);
    throw WebDavException(QStringLiteral("Синхронизация отклонена"), 403);
  }
  const bool answered = onlyOk ? status == 200 : is2xx(status);
  if (!answered) {
    co_await exchange->drain();
    if (onlyOk || status == 404) co_return std::nullopt;
    throw WebDavException(statusText("Ошибка сервера (", status), status);
  }
  QNetworkReply* reply = exchange->reply();
  // Called with an empty text when the header is absent, so the receiver learns that the server
  // named no slot.
  if (onIdentity) onIdentity(QString::fromUtf8(reply->rawHeader("X-QuilVPN-Slot")).trimmed());
  // The waits above or the callback just run may have ended the client, and options_ below is its
  // member.
  if (onDirect && self) {
    // Stays empty when the header is absent, which keeps that case apart from a header without
    // content.
    std::optional<QString> header;
    if (reply->hasRawHeader("X-QuilVPN-Direct")) header = QString::fromUtf8(reply->rawHeader("X-QuilVPN-Direct"));
    QList<QHostAddress> local;
    // This machine's own IPv4 addresses go into the choice of endpoints; a list given in the
    // options takes the place of the system's.
    const auto interfaces = options_.localAddresses ? options_.localAddresses->Interfaces()
                                                    : MakeSystemNetworkInterfaceList()->Interfaces();
    for (const auto& i : interfaces) {
      for (const auto& a : i.ipv4) local << QHostAddress(QString::fromStdString(a.address));
    }
    onDirect(followableDirectEndpoints(parseDirectEndpoints(header), target.host(), local));
  }
  const QByteArray body = co_await exchange->readAll(maxBytes);
  exchange.reset();  // the host's slot is free while the body is parsed
  // A large index takes seconds to parse: off the event loop. The body is
  // shared with the worker, not copied.
  QFuture<std::optional<T>> parsed = QtConcurrent::run([read, body] { return read(body); });
  co_return co_await parsed;
}

// None means the server has no index there or sent something unreadable; refusals and other bad
// statuses throw.
QCoro::Task<std::optional<RemoteIndex>> WebDavDavClient::fetchIndex(QString baseUrl, DirectCallback onDirect,
                                                                    IdentityCallback onIdentity) {
  co_return co_await fetchSync<RemoteIndex>(syncUrl(baseUrl, "syncindex=1&iv=2"), false, kMaxIndexBytes,
                                            std::move(onDirect), std::move(onIdentity), indexOf);
}

// The short query to ask before fetching a whole index. Servers that answer it with anything but
// 200, 401 or 403 give none, so an unsupported query is not an error.
QCoro::Task<std::optional<std::int64_t>> WebDavDavClient::fetchIndexVersion(QString baseUrl, DirectCallback onDirect,
                                                                            IdentityCallback onIdentity) {
  co_return co_await fetchSync<std::int64_t>(syncUrl(baseUrl, "syncindex=1&ver=1"), true, kMaxVersionBytes,
                                             std::move(onDirect), std::move(onIdentity), versionOf);
}

}  // namespace ql
