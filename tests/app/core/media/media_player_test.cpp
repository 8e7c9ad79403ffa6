// The media engine on clips that ffmpeg makes in the test, with no picture
// or sound output: what a player reports, play after the end, and which
// server sees the credentials handed with an address.
#include "app/core/media/media_player.h"

#include "app/core/media/ffmpeg_binary.h"
#include "app/core/media/media_engine.h"
#include "tests/support/page_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/time_scale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace ql {
namespace {

TEST(MediaEngineTest, SourcesBecomeAddresses) {
  EXPECT_EQ(mediaAddressOf("/home/u/Videos/a b.mkv"), "file:///home/u/Videos/a%20b.mkv");
  EXPECT_EQ(mediaAddressOf("/tmp/#1?.mp4"), "file:///tmp/%231%3F.mp4");
  EXPECT_EQ(mediaAddressOf("https://example.test/v/a b.mp4"), "https://example.test/v/a b.mp4");
  EXPECT_EQ(mediaAddressOf("HTTP://h/x"), "HTTP://h/x");
}

TEST(MediaEngineTest, CredentialsNeverGoOutAsHeaderFields) {
  struct Case {
    QString address;
    QStringList headers;
    QString wantAddress;
    QStringList wantFields;
    bool basic;
  };
  // "u:p" and "ü s:p@:ss" in Base64.
  const QString up = "Basic dTpw";
  const QString odd = "Basic " + QString::fromLatin1(QByteArray("\xc3\xbc s:p@:ss").toBase64());
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080/a.mp4",
       {"Authorization: " + up, "X-Slot: 2"},
       "http://u:p@127.0.0.1:8080/a.mp4",
       {"X-Slot: 2"},
       true},
      {"https://h.test/a%20b.mp4", {"authorization:" + odd}, "https://%C3%BC%20s:p%40:ss@h.test/a%20b.mp4", {}, true},
      {"http://h.test/a.mp4",
       {"Authorization: Bearer abc", "Cookie: s=1", "Proxy-Authorization: Basic dTpw"},
       "http://h.test/a.mp4",
       {},
       false},
      {"file:///tmp/a.mp4", {"Authorization: " + up}, "file:///tmp/a.mp4", {}, false},
      {"http://h.test/a.mp4", {"Authorization: Basic !!!"}, "http://h.test/a.mp4", {}, false},
      {"http://h.test/a.mp4",
       {"X-A: 1, 2", "X-B: x\r\nAuthorization: Basic dTpw", ": v", "No colon", "A B: c"},
       "http://h.test/a.mp4",
       {"X-A: 1, 2"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address.toStdString() + " " + c.headers.join('|').toStdString());
    const MediaOpenPlan plan = planMediaOpen(c.address, c.headers);
    EXPECT_EQ(plan.address, c.wantAddress);
    EXPECT_EQ(plan.headerFields, c.wantFields);
    EXPECT_EQ(plan.basicAuth, c.basic);
  }
}

class MediaPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) app_ = new QCoreApplication(argc, argv);
    prepareMediaEngine({.nullAudio = true, .nullVideo = true});
  }

  void SetUp() override {
    const auto ffmpeg = findFfmpegBinary();
    ASSERT_TRUE(ffmpeg) << "ffmpeg makes the clips";
    ffmpeg_ = *ffmpeg;
  }

  // A clip of `seconds` with the test picture and a tone, in a streamable
  // container.
  QString makeClip(const QString& name, int seconds) {
    const QString out = dir_.filePath(name);
    QProcess p;
    p.start(ffmpeg_, {"-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc=duration=%1:size=160x120:rate=10").arg(seconds), "-f", "lavfi", "-i",
                      QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-shortest", out});
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return out;
  }

  static bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms * test::timeScale()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  inline static QCoreApplication* app_ = nullptr;
  QString ffmpeg_;
  QTemporaryDir dir_;
};

TEST_F(MediaPlayerTest, ReportsTheDurationAndStartsAgainAfterTheEnd) {
  const QString clip = makeClip("clip.mkv", 2);
  MediaPlayer player;
  player.open(mediaAddressOf(clip), {}, false);
  ASSERT_TRUE(waitFor([&] { return player.ready() && player.duration() > 0; })) << player.failed();
  EXPECT_NEAR(player.duration(), 2000, 100);
  // Opened paused: it stays at the start.
  QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
  EXPECT_FALSE(player.playing());
  EXPECT_LT(player.position(), 100);

  bool ended = false;
  QObject::connect(&player, &MediaPlayer::ended, [&] { ended = true; });
  player.togglePlay();
  ASSERT_TRUE(waitFor([&] { return player.playing(); }));
  ASSERT_TRUE(waitFor([&] { return ended; }));
  EXPECT_FALSE(player.playing());
  EXPECT_EQ(player.position(), player.duration());

  // Play at the end starts from the beginning.
  player.togglePlay();
  ASSERT_TRUE(waitFor([&] { return player.playing() && player.position() > 0 && player.position() < 1500; }));
  player.togglePlay();
  ASSERT_TRUE(waitFor([&] { return !player.playing(); }));

  player.seek(1500);
  ASSERT_TRUE(waitFor([&] { return player.position() >= 1400; }));
}

TEST_F(MediaPlayerTest, AFileThatIsNoMediaFails) {
  QFile bad(dir_.filePath("bad.mp4"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write(QByteArray(4096, 'x'));
  bad.close();
  MediaPlayer player;
  player.open(mediaAddressOf(bad.fileName()));
  EXPECT_TRUE(waitFor([&] { return player.failed(); }));
  EXPECT_FALSE(player.ready());
}

TEST_F(MediaPlayerTest, CredentialsReachOnlyTheAddressesOwnOrigin) {
  QFile clip(makeClip("clip.mkv", 1));
  ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
  const QByteArray body = clip.readAll();
  test::PageServer own;
  test::PageServer other;
  test::Route video;
  video.type = "video/x-matroska";
  video.body = body;
  other.route("/v.mkv", video);
  own.route("/v.mkv", video);
  test::Route away;
  away.status = 302;
  away.type = "";
  away.extraHeaders = "Location: http://127.0.0.1:" + QByteArray::number(other.port()) + "/v.mkv\r\n";
  own.route("/away", away);
  // A user name and password that need escaping in an address.
  const QByteArray basic = "Basic " + QByteArray("\xc3\xbc s:p@:ss").toBase64();
  const QStringList headers = {"Authorization: " + QString::fromLatin1(basic), "X-Client: viewer"};

  MediaPlayer player;
  player.open(QStringLiteral("http://127.0.0.1:%1/v.mkv").arg(own.port()), headers);
  ASSERT_TRUE(waitFor([&] { return player.ready(); })) << player.failed();
  ASSERT_FALSE(own.requests().isEmpty());
  EXPECT_EQ(own.requests().first().headers.value("authorization"), basic);
  EXPECT_EQ(own.requests().first().headers.value("x-client"), "viewer");

  MediaPlayer redirected;
  redirected.open(QStringLiteral("http://127.0.0.1:%1/away").arg(own.port()), headers);
  ASSERT_TRUE(waitFor([&] { return redirected.ready(); })) << redirected.failed();
  ASSERT_FALSE(other.requests().isEmpty());
  for (const auto& r : other.requests()) {
    EXPECT_FALSE(r.headers.contains("authorization")) << r.headers.value("authorization").toStdString();
    EXPECT_EQ(r.headers.value("x-client"), "viewer");
  }
}

TEST_F(MediaPlayerTest, TheLogNeverShowsTheCredentials) {
  static QStringList lines;
  lines.clear();
  const auto previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { lines << text; });
  test::PageServer server;
  MediaPlayer player;
  // Everything the engine says, failures included.
  qputenv("QL_MEDIA_ENGINE_LOG", "1");
  MediaPlayer verbose;
  qunsetenv("QL_MEDIA_ENGINE_LOG");
  const QString address = QStringLiteral("http://127.0.0.1:%1/missing.mkv").arg(server.port());
  player.open(address, {"Authorization: Basic " + QString::fromLatin1(QByteArray("user:s3cret").toBase64())});
  verbose.open(address, {"Authorization: Basic " + QString::fromLatin1(QByteArray("user:s3cret").toBase64())});
  const bool failed = waitFor([&] { return player.failed() && verbose.failed(); });
  qInstallMessageHandler(previous);
  ASSERT_TRUE(failed);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("127.0.0.1")));
  for (const QString& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("s3cret"))) << line.toStdString();
}

}  // namespace
}  // namespace ql
