// The local media proxy against real servers: curl, ffprobe and the file
// server with its transfer cipher on, rclone (which knows nothing of the
// cipher) and a scripted server for what a real one will not do.

#include "app/core/webdav/media_decrypt_proxy.h"
#include "app/core/webdav/webdav_dav_client.h"
#include "tests/app/core/webdav/qt_print.h"
#include "tests/support/dav/dav_peers.h"
#include "tests/support/page_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>

namespace ql {
namespace {

const QString kUser = QStringLiteral("media-user");
// Not ASCII, so the credentials and the key must be built from the same UTF-8 bytes on both sides
// or every test with this peer fails.
const QString kPassword = QStringLiteral("pässword");

struct ToolRun {
  // Stays -1 when the program could not be started or crashed, so a check for 0 covers these cases
  // as well.
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Runs a client program while the event loop (and with it the proxy) keeps
// going.
ToolRun runTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  ToolRun run;
  if (!p.waitForStarted()) {
    run.err = p.errorString().toUtf8();
    return run;
  }
  QEventLoop loop;
  // Connected before the state is checked. If the program has already ended, the loop is not
  // entered at all, because no further signal would come to leave it.
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  if (p.state() != QProcess::NotRunning) loop.exec();
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

// Body and head of one request through curl.
struct CurlAnswer {
  // Stays 0 when no head arrived, for example after a refused connection.
  int status = 0;
  QMap<QByteArray, QByteArray> headers;  // names lower-cased
  QByteArray body;
  int exitCode = -1;
};

CurlAnswer curl(const QString& url, const QStringList& extra = {}) {
  QTemporaryDir dir;
  const QString headFile = dir.filePath("head");
  // The head goes to a file and the body to standard output, so binary content cannot be mixed up
  // with header lines. Redirects are not followed, which lets a test see the proxy's own answer.
  const ToolRun run = runTool("curl", QStringList{"-s", "-S", "-D", headFile, "-o", "-"} + extra + QStringList{url});
  CurlAnswer answer;
  answer.exitCode = run.exitCode;
  answer.body = run.out;
  QFile f(headFile);
  if (f.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = f.readAll().split('\n');
    // "HTTP/1.1 206 Partial Content" split at blanks gives 206 as its second part. value() returns
    // an empty array for a missing part, so an empty file leads to 0 and not to a failed access.
    answer.status = lines.value(0).split(' ').value(1).toInt();
    for (const QByteArray& line : lines) {
      const qsizetype colon = line.indexOf(':');
      // trimmed() also takes off the carriage return left by splitting at the line feed. Of a
      // repeated header the last one is kept.
      if (colon > 0) answer.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
  }
  return answer;
}

// The same seed gives the same bytes in each run, so a failure can be repeated. Content without a
// pattern makes a slice taken from the wrong offset show up.
QByteArray pseudoRandom(qsizetype size, quint32 seed) {
  QRandomGenerator gen(seed);
  QByteArray out(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) out[i] = static_cast<char>(gen.bounded(256));
  return out;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. Missing parent
// directories are created first.
void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// Reads one number from the process status. For "VmHWM:" and a line such as "VmHWM:   1234 kB" it
// skips the field and one character, trims, and takes 1234. The result is -1 when the file or the
// field is missing.
qint64 statusKb(const char* field) {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

struct PeerKind {
  const char* name;
  std::function<std::unique_ptr<test::DavPeer>(const QString&, const QString&)> start;
  bool encrypts;
};

// googletest finds this by argument type and prints the peer's name instead of the raw bytes of
// the struct.
void PrintTo(const PeerKind& kind, std::ostream* os) { *os << kind.name; }

// Runs each test once per peer. SetUp starts the file server first, because the proxy needs its
// address, and then the proxy with the same credentials; put places a file and gives the address
// to fetch it through the proxy.
class ProxyOverPeer : public ::testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    peer_ = GetParam().start(kUser, kPassword);
    ASSERT_FALSE(peer_->url().isEmpty()) << peer_->failure().toStdString();
    // Made just for its Authorization value; it sends no request and is gone after SetUp.
    WebDavDavClient client(kUser, kPassword);
    proxy_.start(QUrl(peer_->url()), client.authHeaders());
    ASSERT_TRUE(proxy_.running());
  }
  // Writes straight into the directory the peer serves, so no upload is involved. The name is
  // percent-encoded for the address but not for the disk.
  QString put(const QString& name, const QByteArray& data) {
    writeFile(peer_->root() + "/" + name, data);
    return proxy_.localUrlFor(peer_->url() + QString::fromLatin1(QUrl::toPercentEncoding(name)));
  }

  // Members are destroyed in reverse order, so the proxy goes before the server it reads from.
  std::unique_ptr<test::DavPeer> peer_;
  MediaDecryptProxy proxy_;
};

TEST_P(ProxyOverPeer, RangesAreThePlaintextSlices) {
  // The size is odd and no multiple of 16, so the last cipher block is a partial one.
  const QByteArray plain = pseudoRandom(300007, 7);
  const QString url = put(QStringLiteral("clip ä.bin"), plain);
  ASSERT_TRUE(url.startsWith("http://127.0.0.1:")) << url.toStdString();
  const qsizetype n = plain.size();
  struct Case {
    QString range;  // empty: the whole file
    qsizetype first;
    qsizetype last;
  };
  // The edges of the first 16 bytes, a start inside them, a range across 131072, open and suffix
  // forms, and an end past the file. With n = 300007, "-4096" starts at 295911, and
  // "299000-999999" is cut at 300006 and gives 1007 bytes.
  const Case cases[] = {
      {"", 0, n - 1},
      {"0-0", 0, 0},
      {"0-15", 0, 15},
      {"16-31", 16, 31},
      {"5-70000", 5, 70000},
      {"131071-131073", 131071, 131073},
      {"250000-", 250000, n - 1},
      {QString::number(n - 1) + "-" + QString::number(n - 1), n - 1, n - 1},
      {"-1", n - 1, n - 1},
      {"-4096", n - 4096, n - 1},
      {"299000-999999", 299000, n - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.toStdString());
    QStringList args;
    if (!c.range.isEmpty()) args << "-r" << c.range;
    const CurlAnswer a = curl(url, args);
    ASSERT_EQ(a.exitCode, 0);
    EXPECT_EQ(a.status, c.range.isEmpty() ? 200 : 206);
    const QByteArray expected = plain.mid(c.first, c.last - c.first + 1);
    EXPECT_EQ(a.body.size(), expected.size());
    // Compared as a bool so that a mismatch does not print hundreds of kilobytes.
    EXPECT_TRUE(a.body == expected);
    EXPECT_EQ(a.headers.value("content-length").toLongLong(), expected.size());
    if (!c.range.isEmpty()) {
      // The total after the slash must be the plaintext size, as in "bytes 5-70000/300007". An
      // encrypting origin counts 16 bytes more, and a player given that number would seek to wrong
      // places.
      EXPECT_EQ(a.headers.value("content-range"), "bytes " + QByteArray::number(c.first) + "-" +
                                                      QByteArray::number(c.last) + "/" + QByteArray::number(n));
    }
    // Nothing of the origin's own headers beyond type and ranges.
    EXPECT_FALSE(a.headers.contains("x-quilvpn-enc"));
  }
}

TEST_P(ProxyOverPeer, HeadGivesThePlaintextLengthAndPostIsAGet) {
  const QByteArray plain = pseudoRandom(4099, 9);
  const QString url = put(QStringLiteral("note.txt"), plain);
  const CurlAnswer head = curl(url, {"-I"});
  ASSERT_EQ(head.exitCode, 0);
  EXPECT_EQ(head.status, 200);
  // The length must be that of the plaintext even though no body is decrypted for a HEAD.
  EXPECT_EQ(head.headers.value("content-length"), QByteArray::number(plain.size()));
  EXPECT_TRUE(head.headers.value("content-type").startsWith("text/plain"));

  const CurlAnswer post = curl(url, {"-X", "POST", "--data-binary", "ignored"});
  ASSERT_EQ(post.exitCode, 0);
  EXPECT_EQ(post.status, 200);
  EXPECT_TRUE(post.body == plain);
}

TEST_P(ProxyOverPeer, FfprobeReadsAndSeeksAVideo) {
  QTemporaryDir dir;
  const QString clip = dir.filePath("clip.mp4");
  // Four seconds at ten frames each, with a key frame every ten frames, so there is one at the
  // third second to seek to. By default ffmpeg writes the index of an mp4 at its end, so a reader
  // has to jump around in the file.
  const ToolRun made = runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=4:size=160x120:rate=10",
                                          "-c:v", "mpeg4", "-g", "10", "-f", "mp4", clip});
  ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
  QFile f(clip);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString url = put(QStringLiteral("clip.mp4"), f.readAll());

  const ToolRun format = runTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", url});
  ASSERT_EQ(format.exitCode, 0) << format.err.toStdString();
  EXPECT_NEAR(format.out.trimmed().toDouble(), 4.0, 0.2);

  // A seek to the third second reads frames from there on, not from the start.
  const ToolRun seek = runTool("ffprobe", {"-v", "error", "-read_intervals", "3%+#2", "-select_streams", "v",
                                           "-show_entries", "frame=pts_time", "-of", "csv=p=0", url});
  ASSERT_EQ(seek.exitCode, 0) << seek.err.toStdString();
  const QList<QByteArray> times = seek.out.trimmed().split('\n');
  ASSERT_FALSE(times.isEmpty());
  EXPECT_GE(times.front().toDouble(), 2.9) << seek.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Peers, ProxyOverPeer,
                         ::testing::Values(PeerKind{"own_server_encrypting",
                                                    [](const QString& u, const QString& p) {
                                                      // Wrapped in a lambda because this starter takes a
                                                      // third argument; startRclone already fits the
                                                      // two-argument signature.
                                                      return test::startOwnServer(u, p, QString());
                                                    },
                                                    true},
                                           PeerKind{"rclone", test::startRclone, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MediaProxy, UnknownAndMalformedPathsGet404) {
  auto peer = test::startOwnServer(kUser, kPassword, QString());
  ASSERT_FALSE(peer->url().isEmpty()) << peer->failure().toStdString();
  writeFile(peer->root() + "/a.txt", "hello");
  MediaDecryptProxy proxy;
  proxy.start(QUrl(peer->url()), WebDavDavClient(kUser, kPassword).authHeaders());
  const QString url = proxy.localUrlFor(peer->url() + "a.txt");
  // The last path segment is the identifier under which the proxy remembers the real address.
  const QString id = url.section('/', -1);
  ASSERT_EQ(id.size(), 32);
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch());
  // Every call makes a new identifier, also for the same file.
  EXPECT_NE(proxy.localUrlFor(peer->url() + "a.txt"), url);

  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(proxy.port());
  struct Case {
    QString path;
    int status;
  };
  // What follows the identifier, a name or a query, does not matter. The row of zeros has the
  // right form but was not handed out, and the one of 31 characters is a cut-off valid identifier,
  // so neither may be resolved.
  const Case cases[] = {
      {"/m/" + id, 200},
      {"/m/" + id + "/any/name.txt", 200},
      {"/m/" + id + "?x=1", 200},
      {"/m/" + QString(32, '0'), 404},
      {"/m/" + id.left(31), 404},
      {"/m", 404},
      {"/m/", 404},
      {"/x/" + id, 404},
      {"/" + id, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    const CurlAnswer a = curl(base + c.path);
    EXPECT_EQ(a.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(a.body, "hello");
    } else {
      EXPECT_TRUE(a.body.isEmpty());
    }
  }
}

TEST(MediaProxy, OriginDownGets502) {
  // Listening briefly finds a free port. Once it is closed nothing answers there, so the proxy's
  // connection is refused.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const QString origin = QStringLiteral("http://127.0.0.1:%1/").arg(probe.serverPort());
  probe.close();
  MediaDecryptProxy proxy;
  proxy.start(QUrl(origin), WebDavDavClient(kUser, kPassword).authHeaders());
  const CurlAnswer a = curl(proxy.localUrlFor(origin + "gone.mp4"));
  EXPECT_EQ(a.status, 502);
  EXPECT_TRUE(a.body.isEmpty());
  // An explicit zero tells the client that the answer is complete.
  EXPECT_EQ(a.headers.value("content-length"), "0");
  // Not an http address at all.
  EXPECT_EQ(curl(proxy.localUrlFor("file:///etc/passwd")).status, 502);
}

TEST(MediaProxy, AfterDisposeNothingIsServed) {
  auto peer = test::startOwnServer(kUser, kPassword, QString());
  ASSERT_FALSE(peer->url().isEmpty()) << peer->failure().toStdString();
  MediaDecryptProxy proxy;
  proxy.start(QUrl(peer->url()), WebDavDavClient(kUser, kPassword).authHeaders());
  const QString url = proxy.localUrlFor(peer->url() + "a.txt");
  proxy.dispose();
  EXPECT_FALSE(proxy.running());
  // Without a running proxy the original address comes back unchanged, so a caller gets a usable
  // address in either state.
  EXPECT_EQ(proxy.localUrlFor(peer->url() + "a.txt"), peer->url() + "a.txt");
  // Any curl error will do; the time limit keeps the test from hanging if something still accepted
  // the connection.
  EXPECT_NE(curl(url, {"--max-time", "5"}).exitCode, 0);
  // Disposing is final: a later start leaves the proxy stopped.
  proxy.start(QUrl(peer->url()), {});
  EXPECT_FALSE(proxy.running());
}

// What the proxy sends upstream and what it makes of unusual answers, against
// a server that logs every request.
TEST(MediaProxy, UpstreamRequestsAndUnusualAnswers) {
  test::PageServer origin;
  test::PageServer other;
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(origin.port());
  test::Route moved;
  moved.status = 302;
  moved.type = "text/plain";
  // The target exists on the same server, so following the redirect would work and would show up
  // in the request log.
  moved.extraHeaders = "Location: " + base.toLatin1() + "/target\r\n";
  // Routes include "enc=1" because the proxy adds it to requests for its own origin. Without it
  // the route would not match.
  origin.route("/moved?enc=1", moved);
  test::Route target;
  target.body = "target";
  origin.route("/target", target);
  test::Route shortEnc;
  shortEnc.type = "video/mp4";
  // Ten bytes, fewer than the 16 that encryption adds, so there is no plaintext and no sensible
  // length to announce.
  shortEnc.body = "0123456789";
  shortEnc.extraHeaders = "X-QuilVPN-Enc: 1\r\n";
  origin.route("/short.mp4?enc=1", shortEnc);
  test::Route plain;
  plain.type = "image/jpeg";
  plain.body = "plain-bytes";
  plain.extraHeaders = "X-Secret: no\r\nSet-Cookie: a=b\r\n";
  origin.route("/pic.jpg?enc=1", plain);
  other.route("/elsewhere.jpg", plain);

  const auto auth = WebDavDavClient(kUser, kPassword).authHeaders();
  MediaDecryptProxy proxy;
  proxy.start(QUrl(base + "/"), auth);

  // A redirect is answered as it is, never followed with the credentials.
  const CurlAnswer redirected = curl(proxy.localUrlFor(base + "/moved"));
  EXPECT_EQ(redirected.status, 302);
  EXPECT_FALSE(redirected.headers.contains("location"));
  EXPECT_EQ(origin.paths(), QList<QByteArray>{"/moved?enc=1"});

  // An encrypted answer shorter than a nonce: no length, no body.
  const CurlAnswer cut = curl(proxy.localUrlFor(base + "/short.mp4"));
  EXPECT_EQ(cut.status, 200);
  EXPECT_FALSE(cut.headers.contains("content-length"));
  EXPECT_TRUE(cut.body.isEmpty());

  // "enc" replaced, range and credentials passed, nothing else of the local
  // request; only type and range headers come back.
  const CurlAnswer pic =
      curl(proxy.localUrlFor(base + "/pic.jpg?enc=0"), {"-r", "2-5", "-H", "X-Local: 1", "-H", "Cookie: c=d"});
  // This origin sends the whole body despite the range, and the proxy passes on what it got
  // instead of cutting it.
  EXPECT_EQ(pic.body, "plain-bytes");
  EXPECT_EQ(pic.headers.value("content-type"), "image/jpeg");
  EXPECT_FALSE(pic.headers.contains("x-secret"));
  EXPECT_FALSE(pic.headers.contains("set-cookie"));
  const test::LoggedRequest& sent = origin.requests().back();
  EXPECT_EQ(sent.path, "/pic.jpg?enc=1");
  EXPECT_EQ(sent.headers.value("range"), "bytes=2-5");
  EXPECT_EQ(sent.headers.value("authorization"), auth.value("Authorization").toLatin1());
  EXPECT_FALSE(sent.headers.contains("x-local"));
  EXPECT_FALSE(sent.headers.contains("cookie"));

  // A file on another server gets neither the credentials nor "enc".
  const CurlAnswer far = curl(proxy.localUrlFor(QStringLiteral("http://127.0.0.1:%1/elsewhere.jpg").arg(other.port())));
  EXPECT_EQ(far.body, "plain-bytes");
  ASSERT_EQ(other.requests().size(), 1);
  EXPECT_EQ(other.requests().front().path, "/elsewhere.jpg");
  EXPECT_FALSE(other.requests().front().headers.contains("authorization"));
}

TEST(MediaProxy, CipherFromTheAuthorizationValue) {
  const auto basic = [](const QByteArray& text) { return QString::fromLatin1("Basic " + text.toBase64()); };
  struct Case {
    const char* name;
    std::optional<QString> value;
    std::optional<QString> password;  // none: no cipher
  };
  // Splitting at the first colon gives "a:b" for "u:a:b". Blanks around the encoded part are
  // tolerated, but the scheme must be written "Basic", and an empty password gives no cipher.
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt},
      {"user and password", basic("u:secret"), QStringLiteral("secret")},
      {"colon in the password", basic("u:a:b"), QStringLiteral("a:b")},
      {"utf-8 password", basic(QStringLiteral("u:pässword").toUtf8()), QStringLiteral("pässword")},
      {"padded value", "Basic  " + QString::fromLatin1(QByteArray("u:pw").toBase64()) + "  ", QStringLiteral("pw")},
      {"no colon", basic("justuser"), std::nullopt},
      {"empty password", basic("u:"), std::nullopt},
      {"other scheme", QStringLiteral("Bearer abc"), std::nullopt},
      {"lower-case scheme", "basic " + QString::fromLatin1(QByteArray("u:pw").toBase64()), std::nullopt},
      {"not base64", QStringLiteral("Basic !!!"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto crypto = MediaDecryptProxy::cryptoFromAuth(c.value);
    ASSERT_EQ(crypto.has_value(), c.password.has_value());
    // Derivation gives the same key for the same password, so comparing keys shows that exactly
    // the expected password was extracted.
    if (crypto) EXPECT_EQ(crypto->key(), FsE2eCrypto::derive(*c.password)->key());
  }
}

// A gibibyte streams through with the resident memory far below the body's
// size: back-pressure holds both ends.
TEST(MediaProxy, GigabyteStreamsInFlatMemory) {
  auto peer = test::startOwnServer(kUser, kPassword, test::OwnServerOptions{});
  ASSERT_FALSE(peer->url().isEmpty()) << peer->failure().toStdString();
  // 1073741824 bytes. The file is only resized, so it takes almost no disk space and reads as
  // zeros.
  constexpr qint64 kSize = qint64(1) << 30;
  {
    QFile f(peer->root() + "/big.mkv");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kSize));  // sparse
  }
  MediaDecryptProxy proxy;
  proxy.start(QUrl(peer->url()), WebDavDavClient(kUser, kPassword).authHeaders());
  const QString url = proxy.localUrlFor(peer->url() + "big.mkv");
  // The peak resident size of this process, in which the proxy runs; curl is a separate process
  // and not counted. The peak does not fall, so the difference shows growth even if the memory has
  // been given back by the time it is read.
  const qint64 before = statusKb("VmHWM:");
  ASSERT_GT(before, 0);
  // The body goes to /dev/null and just the status and byte count are printed. Collecting the body
  // through runTool would put the gibibyte into this process and spoil the measurement.
  const ToolRun run = runTool("curl", {"-s", "-S", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", url});
  const qint64 after = statusKb("VmHWM:");
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  EXPECT_EQ(run.out, "200 " + QByteArray::number(kSize));
  // A whole body held would take a gibibyte (twice with its ciphertext); the
  // bound leaves room for the sanitizers' quarantine of freed buffers.
  EXPECT_LT(after - before, 512 * 1024) << "VmHWM " << before << " kB before, " << after << " kB after";
}

}  // namespace
}  // namespace ql
