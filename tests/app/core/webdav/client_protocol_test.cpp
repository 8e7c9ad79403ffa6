// What the client sends and how it reads answers, against a scripted server.

#include "app/core/fileindex/fs_e2e_crypto.h"
#include "app/core/webdav/webdav_dav_client.h"
#include "tests/app/core/webdav/qt_print.h"
#include "tests/support/coro_wait.h"
#include "tests/support/dav/scripted_server.h"
#include "tests/support/loopback_endpoint.h"
#include "tests/support/page_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace ql {
namespace {

using test::ScriptedRequest;
using test::ScriptedServer;

// Two responses on purpose: the first is the listed directory itself, the second a file with no
// propstat at all. HeadersAndPropfindBodies expects one entry from it, so the directory's own row
// must be left out and a row without properties must still count.
const QByteArray kMultistatus =
    "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>/</d:href><d:propstat><d:prop>"
    "<d:resourcetype><d:collection/></d:resourcetype></d:prop></d:propstat></d:response><d:response>"
    "<d:href>/a.txt</d:href></d:response></d:multistatus>";

// The failure of type E the task ends with, none when it succeeds.
template <typename E = WebDavException, typename Task>
std::optional<E> failureOf(Task&& task) {
  // Runs the task to its end on this thread. An exception that is not an E passes through and
  // fails the test, so picking this helper or transportFailureOf is itself a check on the kind of
  // error an operation raises.
  try {
    test::waitFor(std::forward<Task>(task));
  } catch (const E& e) {
    return e;
  }
  return std::nullopt;
}

// For failures below HTTP: no connection, a broken or stalled body, a limit passed, a closed
// client. Failures that come from the server's answer are WebDavException and go through
// failureOf.
template <typename Task>
std::optional<HttpTransportError> transportFailureOf(Task&& task) {
  return failureOf<HttpTransportError>(std::forward<Task>(task));
}

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison with
// expected content shows which of the two happened.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The QFile is closed when the function returns, which flushes the data, so the caller can hand
// the path to the client at once.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& data) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(data);
  return path;
}

TEST(WebDavClientRequests, HeadersAndPropfindBodies) {
  ScriptedServer server([](const ScriptedRequest&) { return ScriptedServer::answer(207, kMultistatus); });
  // The user name is not ASCII and the password holds a colon, so the Authorization check below
  // covers both the UTF-8 bytes and the rule that just the first colon separates the two. Both
  // flags and the slot address are set here; the second client leaves them at their defaults.
  WebDavDavClient sync(QStringLiteral("ü"), QStringLiteral("p:w"), true, true, QStringLiteral("d7"));
  const auto entries = test::waitFor(sync.list(server.url()));
  ASSERT_EQ(entries.size(), 1u);
  // The multistatus says "/a.txt"; the entry must carry the full address, resolved against the
  // server's URL.
  EXPECT_EQ(entries[0].href, server.url("/a.txt"));
  const ScriptedRequest& r = server.requests().at(0);
  EXPECT_EQ(r.method, "PROPFIND");
  EXPECT_EQ(r.headers.value("depth"), "1");
  EXPECT_EQ(r.headers.value("content-type"), "text/xml; charset=utf-8");
  EXPECT_EQ(r.headers.value("authorization"), "Basic " + QByteArray("ü:p:w").toBase64());
  EXPECT_EQ(r.headers.value("x-quilvpn-sync"), "1");
  EXPECT_EQ(r.headers.value("x-quilvpn-slot-addr"), "d7");
  // Qt asks for compressed answers by itself unless this header is set. Asking for identity keeps
  // the bytes and the announced length those of the resource itself.
  EXPECT_EQ(r.headers.value("accept-encoding"), "identity");
  EXPECT_EQ(r.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\" xmlns:n=\"urn:quilvpn\"><d:prop>"
            "<d:displayname/><d:resourcetype/><d:getcontentlength/><d:getlastmodified/><n:contenthash/></d:prop>"
            "</d:propfind>");
  EXPECT_EQ(sync.authHeaders().value(QStringLiteral("Authorization")),
            QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("ü:p:w").toBase64()));

  // Braces are needed: with parentheses, this line would declare a function that takes two
  // functions returning QString. An empty user and password must give no Authorization header at
  // all, rather than the encoding of a lone colon.
  WebDavDavClient plain{QString(), QString()};
  test::waitFor(plain.list(server.url()));
  const ScriptedRequest& p = server.requests().at(1);
  EXPECT_FALSE(p.headers.contains("authorization"));
  EXPECT_FALSE(p.headers.contains("x-quilvpn-sync"));
  EXPECT_FALSE(p.headers.contains("x-quilvpn-slot-addr"));
  EXPECT_EQ(p.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><d:propfind xmlns:d=\"DAV:\"><d:prop><d:displayname/>"
            "<d:resourcetype/><d:getcontentlength/><d:getlastmodified/></d:prop></d:propfind>");
  EXPECT_TRUE(plain.authHeaders().isEmpty());

  // A line break in the slot address would end its header and start another one, so the
  // constructor refuses it before any request can be built.
  EXPECT_THROW(WebDavDavClient(QString(), QString(), false, false, QStringLiteral("d7\r\nX-Evil: 1")),
               std::invalid_argument);
}

TEST(WebDavClientRequests, ListAnswersTable) {
  struct Case {
    const char* what;
    QByteArray answer;
    QString message;
    // Empty when the failure is not about the status code. The login page arrives with 200, so its
    // failure lies in the body and carries no status.
    std::optional<int> status;
  };
  const std::vector<Case> cases = {
      {"401", ScriptedServer::answer(401), QStringLiteral("Требуются логин и пароль"), 401},
      {"403 of a listing is a server error with its status", ScriptedServer::answer(403),
       QStringLiteral("Ошибка сервера (403)"), 403},
      {"500", ScriptedServer::answer(500, "oops"), QStringLiteral("Ошибка сервера (500)"), 500},
      {"a redirect is not followed", ScriptedServer::answer(302, {}, "Location: http://127.0.0.1:1/\r\n"),
       QStringLiteral("Ошибка сервера (302)"), 302},
      {"a login page instead of XML", ScriptedServer::answer(200, "<html><body>Sign in"),
       QStringLiteral("Неверный ответ сервера (не WebDAV?)"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own server, so the request log starts empty and the count at the end of
    // the loop covers this case alone.
    ScriptedServer server([&](const ScriptedRequest&) { return c.answer; });
    WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"));
    const auto failure = failureOf(client.list(server.url("/dir/")));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), c.message);
    EXPECT_EQ(failure->status(), c.status);
    // One request means the client does not repeat a failed listing by itself, with or without
    // other credentials.
    EXPECT_EQ(server.requests().size(), 1);
  }
}

TEST(WebDavClientRequests, RefusedConnections) {
  test::LoopbackEndpoint refusing(test::LoopbackEndpoint::Kind::Refusing);
  ASSERT_TRUE(refusing.ok());
  const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(refusing.port());
  WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"));
  // failureOf blocks, so the three operations run one after another while the list is built. They
  // share one rule: a refused connection becomes a WebDavException with a fixed Russian opening.
  for (auto failure : {failureOf(client.list(url)), failureOf(client.fetchIndex(url, {}, {})),
                       failureOf(client.fetchIndexVersion(url, {}, {}))}) {
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message().startsWith(QStringLiteral("Нет соединения: "))) << failure->message().toStdString();
    // The text must go on after the opening, so the cause reported by the platform has to be
    // appended and not lost.
    EXPECT_GT(failure->message().size(), QStringLiteral("Нет соединения: ").size());
    // No answer came, so there is no HTTP status to report, and callers must be able to handle its
    // absence.
    EXPECT_FALSE(failure->status());
  }
  // The other operations report the platform's own error.
  const auto mkcol = transportFailureOf(client.mkcol(url + "x"));
  ASSERT_TRUE(mkcol);
  EXPECT_EQ(mkcol->kind(), HttpTransportError::Kind::Connect);
  // Only http and https: Qt would read file: addresses from the disk.
  const auto local = transportFailureOf(client.list(QStringLiteral("file:///etc/")));
  // The scheme is refused as Invalid, which differs from the Connect kind above: the request fails
  // by its address, not by trying to reach a host.
  ASSERT_TRUE(local);
  EXPECT_EQ(local->kind(), HttpTransportError::Kind::Invalid);
}

// A well-formed index. FetchIndexAnswersTable reads version 5, the enc flag as true and two rows
// out of it, so changing any of these here means changing the checks there.
const QByteArray kIndex =
    R"({"v":2,"device":"d1","version":5,"files":[["a.txt",3,1000,"ab",{"d1":1},0,0,0],["sub",0,0,"",{"d1":1},0,0,1]],"enc":1})";

TEST(WebDavClientSync, FetchIndexAnswersTable) {
  struct Case {
    const char* what;
    QByteArray answer;
    // Whether both callbacks must have run. They depend on the status alone: a 2xx answer with an
    // unusable body still reports the slot and the endpoints, while a 404 with the very same
    // headers does not.
    bool callbacks;
    std::optional<std::int64_t> version;  // of a returned index
    std::optional<QString> message;       // of a failure
    std::optional<int> status;
  };
  const QByteArray headers = "X-QuilVPN-Slot:  slot-7 \r\nX-QuilVPN-Direct: 192.168.1.5:8080, 8.8.8.8:53\r\n";
  // Three outcomes are told apart: an index, no index without an error, and a failure. An
  // unreadable body with status 200 belongs to the second group, so garbage from a server does not
  // abort the caller; 401, 403 and 502 belong to the third.
  const std::vector<Case> cases = {
      {"index with identity and endpoints", ScriptedServer::answer(200, kIndex, headers), true, 5, {}, {}},
      {"204 is a 2xx: callbacks, then an empty body is no index",
       ScriptedServer::answer(204, {}, headers),
       true,
       {},
       {},
       {}},
      {"not JSON", ScriptedServer::answer(200, "<html>", headers), true, {}, {}, {}},
      {"JSON of another shape", ScriptedServer::answer(200, R"({"files":"x","v":2})", headers), true, {}, {}, {}},
      {"wrongly typed row",
       ScriptedServer::answer(200, R"({"v":2,"files":[["a",true,0,"",{},0,0,0]]})", headers),
       true,
       {},
       {},
       {}},
      {"404: no index, no callbacks", ScriptedServer::answer(404, {}, headers), false, {}, {}, {}},
      {"403: sync refused", ScriptedServer::answer(403), false, {}, QStringLiteral("Синхронизация отклонена"), 403},
      {"401", ScriptedServer::answer(401), false, {}, QStringLiteral("Требуются логин и пароль"), 401},
      {"502", ScriptedServer::answer(502), false, {}, QStringLiteral("Ошибка сервера (502)"), 502},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server([&](const ScriptedRequest&) { return c.answer; });
    WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"), true);
    // Optionals, so that a callback that did not run differs from one that ran with an empty
    // value.
    std::optional<QString> identity;
    std::optional<QStringList> direct;
    // failureOf would drop the returned index, so the exception is caught here. Both branches
    // check c.message: reaching the end without an exception is a failure of a case that expects
    // one, and the other way round.
    try {
      const auto index = test::waitFor(client.fetchIndex(
          server.url("/?token=abc"), [&](const QStringList& d) { direct = d; },
          [&](const QString& slot) { identity = slot; }));
      EXPECT_FALSE(c.message);
      EXPECT_EQ(index.has_value(), c.version.has_value());
      // Both sides are tested first because the comparison above does not stop the test, and an
      // empty optional must not be dereferenced.
      if (index && c.version) {
        EXPECT_EQ(index->version, *c.version);
        EXPECT_TRUE(index->enc);
        EXPECT_EQ(index->files.size(), 2u);
      }
    } catch (const WebDavException& e) {
      ASSERT_TRUE(c.message);
      EXPECT_EQ(e.message(), *c.message);
      EXPECT_EQ(e.status(), c.status);
    }
    // The address already has a query, so the parameters are joined with "&" and token=abc stays
    // in front. An address without one gets "?" instead, as FetchIndexVersionAnswersTable shows.
    EXPECT_EQ(server.requests().at(0).target, "/?token=abc&syncindex=1&iv=2");
    EXPECT_EQ(identity.has_value(), c.callbacks);
    EXPECT_EQ(direct.has_value(), c.callbacks);
    if (c.callbacks) {
      EXPECT_EQ(*identity, QStringLiteral("slot-7"));
      EXPECT_EQ(*direct, QStringList{"192.168.1.5:8080"});
    }
  }
}

// Answers read whole stop at their caller's limit: one whose head announces
// more is refused before its body is read (the connection stays open, the
// body never comes), and an index answer that never ends is cut off once it
// passes 64 MiB instead of filling the memory.
TEST(WebDavClientSync, AnswersOverTheirLimitAreRefused) {
  constexpr qint64 kIndexLimit = qint64(64) << 20;
  struct Case {
    const char* what;
    // The path as the server sees it, query included, since routes are matched on the whole of it.
    // The client is given the first three characters and adds the query itself.
    QByteArray path;
    test::Route route;
    // The URL is taken by value so that the coroutine's frame owns a copy while it is suspended.
    // The lambdas capture nothing, so no closure has to outlive them; the client is a reference
    // and must live until the task ends.
    std::function<QCoro::Task<void>(WebDavDavClient&, QString)> call;
    // In bytes. It must appear in the error text, and it bounds what the server may have managed
    // to send.
    qint64 limit;
  };
  // Announces a length but sends one byte and keeps the connection open. The refusal must
  // therefore come from the head alone; a client that waited for the body would end in some other
  // failure than the one checked below.
  const auto route = [](int status, qint64 announced) {
    test::Route r;
    r.status = status;
    r.type = "application/json";
    r.body = "{";
    r.announced = announced;
    r.closeAfterBody = false;
    return r;
  };
  // Chunked, so the head gives no length to refuse. Here the client has to count what arrives and
  // stop once the count passes the limit.
  test::Route endless;
  endless.status = 200;
  endless.type = "application/json";
  endless.chunked = true;
  // The announced lengths are one byte past the limit, the smallest that must be refused: 65537
  // against 65536 for the version, 16777217 against 16777216 for a listing, 67108865 against
  // 67108864 for the index.
  const Case cases[] = {
      {"index announced over 64 MiB", "/a/?syncindex=1&iv=2", route(200, kIndexLimit + 1),
       [](WebDavDavClient& c, QString url) -> QCoro::Task<void> { co_await c.fetchIndex(url, {}, {}); }, kIndexLimit},
      {"index version announced over 64 KiB", "/b/?syncindex=1&ver=1", route(200, 65537),
       [](WebDavDavClient& c, QString url) -> QCoro::Task<void> { co_await c.fetchIndexVersion(url, {}, {}); }, 65536},
      {"listing announced over 16 MiB", "/c/", route(207, (qint64(16) << 20) + 1),
       [](WebDavDavClient& c, QString url) -> QCoro::Task<void> { co_await c.list(url); }, qint64(16) << 20},
      {"endless index", "/d/?syncindex=1&iv=2", endless,
       [](WebDavDavClient& c, QString url) -> QCoro::Task<void> { co_await c.fetchIndex(url, {}, {}); }, kIndexLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::PageServer server;
    server.route(c.path, c.route);
    WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"), true);
    // For "/a/?syncindex=1&iv=2" the first three characters are "/a/", and the client's own query
    // completes the route. For the listing, "/c/" is already the whole path.
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port()) + c.path.left(3);
    const auto failure = transportFailureOf(c.call(client, base));
    ASSERT_TRUE(failure);
    EXPECT_NE(std::string(failure->what()).find("larger than " + std::to_string(c.limit)), std::string::npos)
        << failure->what();
    // Sent, not read: what the sockets held when the client stopped.
    EXPECT_LE(server.bodyBytesSent(c.path), c.limit + (qint64(16) << 20));
  }
}

TEST(WebDavClientSync, FetchIndexVersionAnswersTable) {
  struct Case {
    const char* what;
    QByteArray answer;
    std::optional<std::int64_t> version;
    // Set for 401 and 403, the two statuses that raise an exception here. The other odd answers in
    // the table give an empty version, so the caller can go on without one.
    std::optional<int> failureStatus;
  };
  // 12.9 is cut to 12, while 1e300 fits no 64-bit integer and must give nothing instead of a
  // wrapped or clamped number. The string "12" is not converted, and a good body with status 201
  // does not count either.
  const std::vector<Case> cases = {
      {"integer", ScriptedServer::answer(200, R"({"version":12})"), 12, {}},
      {"number with a fraction gives its integer part", ScriptedServer::answer(200, R"({"version":12.9})"), 12, {}},
      {"huge number", ScriptedServer::answer(200, R"({"version":1e300})"), {}, {}},
      {"text", ScriptedServer::answer(200, R"({"version":"12"})"), {}, {}},
      {"not an object", ScriptedServer::answer(200, "[12]"), {}, {}},
      {"201 is not 200", ScriptedServer::answer(201, R"({"version":12})"), {}, {}},
      {"500", ScriptedServer::answer(500), {}, {}},
      {"404", ScriptedServer::answer(404), {}, {}},
      {"403", ScriptedServer::answer(403), {}, 403},
      {"401", ScriptedServer::answer(401), {}, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server([&](const ScriptedRequest&) { return c.answer; });
    WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"));
    // The lambda is a coroutine that captures by reference, and its closure lives until the end of
    // this statement. That is long enough because failureOf waits for the task inside it; storing
    // the task and waiting later would leave the captures dangling.
    const auto failure = failureOf([&]() -> QCoro::Task<void> {
      const auto version = co_await client.fetchIndexVersion(server.url(), {}, {});
      EXPECT_EQ(version, c.version);
    }());
    EXPECT_EQ(failure ? failure->status() : std::nullopt, c.failureStatus);
    EXPECT_EQ(server.requests().at(0).target, "/?syncindex=1&ver=1");
  }
}

TEST(WebDavClientTransfers, UploadAnswersAndBody) {
  QTemporaryDir dir;
  const QByteArray content("plain file body");
  const QString file = writeTemp(dir, "f.bin", content);
  struct Case {
    int status;
    // Empty when the upload must succeed. A 403 has a text of its own, and 507 shows the general
    // form with the number in it.
    std::optional<QString> message;
  };
  for (const Case& c : std::vector<Case>{{201, {}},
                                         {204, {}},
                                         {403, QStringLiteral("Только просмотр")},
                                         {507, QStringLiteral("Ошибка загрузки (507)")}}) {
    SCOPED_TRACE(c.status);
    ScriptedServer server([&](const ScriptedRequest&) { return ScriptedServer::answer(c.status); });
    WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"));
    const auto failure = failureOf(client.upload(server.url("/f.bin"), file));
    EXPECT_EQ(failure ? std::optional(failure->message()) : std::nullopt, c.message);
    // Unlike a listing or a MKCOL, a failed upload keeps the status in its message alone, so code
    // that looks at status() sees nothing here.
    if (failure) EXPECT_FALSE(failure->status());
    const ScriptedRequest& r = server.requests().at(0);
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.target, "/f.bin");
    EXPECT_EQ(r.headers.value("content-type"), "application/octet-stream");
    // Transfer encryption has not been switched on for this client, so the file's bytes must go
    // out unchanged.
    EXPECT_EQ(r.body, content);
  }
  // A file that cannot be read must surface as an exception from the awaited task. The 403 and 507
  // cases above end in a WebDavException instead.
  WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"));
  EXPECT_THROW(test::waitFor(client.upload(QStringLiteral("http://127.0.0.1:1/x"), dir.filePath("missing"))),
               std::runtime_error);
}

TEST(WebDavClientTransfers, EncryptedUploadAndDownload) {
  QTemporaryDir dir;
  QByteArray content;
  // The pattern repeats after 256 bytes, since 7 has no factor in common with 256; i = 37 gives
  // 259, stored as 3. All byte values occur, so a text conversion anywhere on the way would show.
  for (int i = 0; i < 100000; ++i) content.append(char(i * 7));
  const QString file = writeTemp(dir, "f.bin", content);
  // Derived from the same password the client gets below, so the test can open what the client
  // sends and seal what it receives without sharing any other state with it.
  const auto key = FsE2eCrypto::derive(QStringLiteral("secret"));
  // The order of the tests matters: uploads are answered first, then the plain path, and whatever
  // is left gets an encrypted body with the header that marks it as such.
  ScriptedServer server([&](const ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.method == "PUT") return ScriptedServer::answer(201);
    if (r.target.startsWith("/plain")) return ScriptedServer::answer(200, content);
    return ScriptedServer::answer(200, key->encryptBytes(content), "X-QuilVPN-Enc: 1\r\n");
  });
  WebDavDavClient client(QStringLiteral("u"), QStringLiteral("secret"), true);
  client.setTransferEncryption(true);
  // The address comes with enc=0 and must leave with enc=1. The parameter is replaced instead of
  // added a second time, and x=1 stays where it was.
  test::waitFor(client.upload(server.url("/f.bin?x=1&enc=0"), file));
  const ScriptedRequest& put = server.requests().at(0);
  EXPECT_EQ(put.target, "/f.bin?x=1&enc=1");
  // 100000 bytes of content travel as 100016. The Decryptor below is given the whole body, the 16
  // extra bytes included, and must return exactly the content.
  ASSERT_EQ(put.body.size(), content.size() + 16);
  FsE2eCrypto::Decryptor decryptor(*key);
  EXPECT_EQ(decryptor.update(put.body), content);

  // Hash and size passed to the download describe the plaintext, although the encrypted body is 16
  // bytes longer. Comparing either with the bytes on the wire would reject a good file.
  const QString hash = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
  // The directory "out" does not exist yet, so the download has to create it.
  const QString dest = dir.filePath("out/e.bin");
  test::waitFor(client.download(server.url("/e.bin"), dest, hash, content.size()));
  EXPECT_EQ(server.requests().at(1).target, "/e.bin?enc=1");
  EXPECT_EQ(readFile(dest), content);
  // A server without a password answers in plain, without the header.
  test::waitFor(client.download(server.url("/plain"), dest, hash, content.size()));
  EXPECT_EQ(readFile(dest), content);

  // No password, no key: nothing asks for encryption.
  WebDavDavClient open(QStringLiteral("u"), QString(), true);
  // The switch is on but the password is empty, so the request must look like one from a client
  // without encryption: no enc parameter and a body equal to the file.
  open.setTransferEncryption(true);
  test::waitFor(open.upload(server.url("/g.bin"), file));
  EXPECT_EQ(server.requests().back().target, "/g.bin");
  EXPECT_EQ(server.requests().back().body, content);
}

TEST(WebDavClientTransfers, BrokenAndStalledBodiesLeaveNoFile) {
  QTemporaryDir dir;
  WebDavDavClient::Options options;
  // Short limits, so the three stalling cases end after a fraction of a second instead of the
  // client's usual waiting time.
  options.limits.send = std::chrono::milliseconds(300);
  options.limits.read = std::chrono::milliseconds(300);
  options.limits.idle = std::chrono::milliseconds(300);
  struct Case {
    const char* what;
    QByteArray raw;  // written, then the connection stays open (stall) or closes
    bool close;
    HttpTransportError::Kind kind;
  };
  // 1.5 MiB, that is 1572864 of the 4194304 bytes the heads announce. The body is long enough to
  // reach the disk and still ends well short of its length.
  const QByteArray bigPart(1536 * 1024, 'x');
  const std::vector<Case> cases = {
      {"no answer at all", {}, false, HttpTransportError::Kind::Timeout},
      {"body stalls", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", false,
       HttpTransportError::Kind::Timeout},
      {"body breaks off", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true,
       HttpTransportError::Kind::Broken},
      // Enough for whole blocks to be written before the break and the stall.
      {"large body stalls", QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4194304\r\n\r\n") + bigPart, false,
       HttpTransportError::Kind::Timeout},
      {"large body breaks off", QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4194304\r\n\r\n") + bigPart, true,
       HttpTransportError::Kind::Broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Server and sockets are made anew for each case, so a connection left open by a stalled case
    // cannot serve the next one.
    QList<QTcpSocket*> held;
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
    // A bare TCP server, because the answers have to stop in the middle of a body. It does not
    // parse the request; the first bytes to arrive set off the prepared answer.
    QObject::connect(&raw, &QTcpServer::newConnection, [&] {
      QTcpSocket* s = raw.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
        s->readAll();
        if (!c.raw.isEmpty()) s->write(c.raw);
        // disconnectFromHost lets the written bytes go out before it closes, so the client
        // receives the partial body first and then the end, which is what tells Broken from
        // Timeout.
        if (c.close) s->disconnectFromHost();
      });
      held << s;
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/f").arg(raw.serverPort());
    WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"), false, false, QString(), options);
    const QString dest = dir.filePath("d/f");
    const auto failure = transportFailureOf(client.download(url, dest));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), c.kind) << failure->what();
    // Neither the target nor a ".part" file beside it may remain, or a later reader could take a
    // cut-off download for a whole one.
    EXPECT_FALSE(QFile::exists(dest));
    EXPECT_FALSE(QFile::exists(dest + ".part"));
    // A listing whose body stalls fails the same way, not with a fixed text.
    const auto listing = transportFailureOf(client.list(url));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->kind(), c.kind);
  }
}

TEST(WebDavClientTransfers, ConnectionsThatNeverCompleteTimeOut) {
  // The listener's queue is full: the kernel drops our SYNs.
  test::LoopbackEndpoint backlogged(test::LoopbackEndpoint::Kind::Backlogged);
  // Stops the test when the full queue could not be set up, since the timeouts checked below
  // depend on it.
  ASSERT_TRUE(backlogged.ok());
  WebDavDavClient::Options options;
  options.limits.connect = std::chrono::milliseconds(150);
  options.limits.send = std::chrono::milliseconds(150);
  WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"), false, false, QString(), options);
  const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(backlogged.port());
  // A timeout reaches the caller as a transport error even from list, whereas a refused connection
  // is turned into a WebDavException, as RefusedConnections shows.
  const auto listing = transportFailureOf(client.list(url));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->kind(), HttpTransportError::Kind::Timeout) << listing->what();
  const auto mkcol = transportFailureOf(client.mkcol(url + "x"));
  ASSERT_TRUE(mkcol);
  EXPECT_EQ(mkcol->kind(), HttpTransportError::Kind::Timeout);
}

TEST(WebDavClientTransfers, RequestsQueuedBehindOthersDoNotTimeOutWhileWaiting) {
  // Two requests more than run at once to one host. The server holds each
  // answer for 1.2 s, well inside the 2 s limit of a request, but a request
  // whose limit ran while it waited behind the first ones would need 2.4 s.
  const int sent = WebDavDavClient::kRequestsPerHost + 2;
  WebDavDavClient::Options options;
  // The connect and send limits together make the 2 s that a request may take before its answer
  // begins.
  options.limits.connect = std::chrono::milliseconds(1000);
  options.limits.send = std::chrono::milliseconds(1000);
  WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"), false, false, QString(), options);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  // Plain integers are enough: the server's handlers and the client run on this one thread's event
  // loop.
  int requests = 0;
  int mostAtOnce = 0;
  int open = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = server.nextPendingConnection();
    QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
      s->readAll();
      ++requests;
      // open counts requests received but not yet answered, and mostAtOnce keeps its peak.
      mostAtOnce = std::max(mostAtOnce, ++open);
      // The socket is the timer's context, so the timer is dropped if the socket goes away first.
      QTimer::singleShot(1200, s, [&, s] {
        // Counted down before the answer is written, because the answer lets the client send a
        // waiting request, which must not be counted together with this one.
        --open;
        s->write(ScriptedServer::answer(201));
        s->disconnectFromHost();
      });
    });
  });
  // A QCoro task starts running when it is created, so the requests are under way before the first
  // is waited for. Waiting inside the creating loop would send them one by one and test nothing of
  // the queue.
  std::vector<QCoro::Task<void>> tasks;
  for (int i = 0; i < sent; ++i) {
    tasks.push_back(client.mkcol(QStringLiteral("http://127.0.0.1:%1/d%2").arg(server.serverPort()).arg(i)));
  }
  for (auto& task : tasks) {
    const auto failure = transportFailureOf(std::move(task));
    EXPECT_FALSE(failure) << failure->what();
  }
  EXPECT_EQ(requests, sent);
  // An upper bound, not an exact number: the rule is that the client does not exceed its own limit
  // per host.
  EXPECT_LE(mostAtOnce, WebDavDavClient::kRequestsPerHost);
}

TEST(WebDavClientLifecycle, CloseFailsRequestsInFlightAndLaterOnes) {
  WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"));
  ScriptedServer server([&](const ScriptedRequest&) -> std::optional<QByteArray> {
    // Closing is put off to the next turn of the event loop, so the client is not closed from
    // inside the server's handler. By then the request has been received and is waiting for its
    // answer.
    QTimer::singleShot(0, &client, [&] { client.close(); });
    return std::nullopt;  // never answered
  });
  const auto inFlight = transportFailureOf(client.list(server.url()));
  ASSERT_TRUE(inFlight);
  EXPECT_EQ(inFlight->kind(), HttpTransportError::Kind::Closed);
  const auto later = transportFailureOf(client.mkcol(server.url("/x")));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->kind(), HttpTransportError::Kind::Closed);
  // The mkcol after close must fail without reaching the server, so just the listing is in the
  // log.
  EXPECT_EQ(server.requests().size(), 1);
}

TEST(WebDavClientRequests, MkcolDeleteMoveStatuses) {
  struct Case {
    const char* verb;
    int status;
    std::optional<QString> message;
  };
  // A result that is already there counts as success: 405 and 301 for MKCOL, 404 for DELETE. A
  // MOVE whose source is missing has done nothing, so the same 404 is a failure there.
  for (const Case& c : std::vector<Case>{{"MKCOL", 201, {}},
                                         {"MKCOL", 405, {}},
                                         {"MKCOL", 301, {}},
                                         {"MKCOL", 409, QStringLiteral("MKCOL (409)")},
                                         {"DELETE", 204, {}},
                                         {"DELETE", 404, {}},
                                         {"DELETE", 423, QStringLiteral("DELETE (423)")},
                                         {"MOVE", 201, {}},
                                         {"MOVE", 404, QStringLiteral("MOVE (404)")},
                                         {"MOVE", 412, QStringLiteral("MOVE (412)")}}) {
    SCOPED_TRACE(std::string(c.verb) + " " + std::to_string(c.status));
    ScriptedServer server([&](const ScriptedRequest&) { return ScriptedServer::answer(c.status); });
    WebDavDavClient client(QStringLiteral("u"), QStringLiteral("p"));
    const QString verb = QString::fromLatin1(c.verb);
    // Just the chosen branch is evaluated, so a single request is sent and the log's first entry
    // belongs to the verb under test.
    auto task = verb == "MKCOL"    ? client.mkcol(server.url("/a"))
                : verb == "DELETE" ? client.remove(server.url("/a"))
                                   : client.move(server.url("/a"), server.url("/b%20c"));
    const auto failure = failureOf(std::move(task));
    EXPECT_EQ(failure ? std::optional(failure->message()) : std::nullopt, c.message);
    if (failure) EXPECT_EQ(failure->status(), c.status);
    const ScriptedRequest& r = server.requests().at(0);
    EXPECT_EQ(r.method, c.verb);
    if (verb == "MOVE") {
      // The destination is sent as a full address with its escapes untouched: %20 must not be
      // decoded or turned into %2520.
      EXPECT_EQ(r.headers.value("destination"), server.url("/b%20c").toLatin1());
      // "F" forbids the server to replace an existing target. It then answers 412, which the table
      // expects as a failure.
      EXPECT_EQ(r.headers.value("overwrite"), "F");
    }
  }
}

}  // namespace
}  // namespace ql
