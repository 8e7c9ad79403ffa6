#include "app/core/fileserver/web/remux_stream.h"

#include "app/core/media/ffmpeg_binary.h"
#include "tests/support/coro_wait.h"
#include "tests/support/eventually.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace ql {
namespace {

QString ffmpeg() { return findFfmpegBinary().value_or(QString()); }

QByteArray run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::SeparateChannels);
  p.start(program, args);
  EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return p.readAllStandardOutput();
}

bool alive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

std::string wchanOf(qint64 pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/wchan");
  std::string s;
  std::getline(f, s);
  return s;
}

QCoro::Task<QByteArray> readAll(RemuxStream& s) {
  QByteArray all;
  for (;;) {
    QByteArray chunk = co_await s.read();
    if (chunk.isEmpty()) co_return all;
    EXPECT_LE(chunk.size(), 64 * 1024);
    all += chunk;
  }
}

class RemuxStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ffmpeg().isEmpty()) GTEST_FAIL() << "ffmpeg is missing (scripts/packages.d/fspage.txt)";
  }
  QTemporaryDir tmp_;

  QString testVideo(const QString& name, const QStringList& encode, int seconds = 2, const QString& size = "320x240") {
    const QString path = tmp_.filePath(name);
    QStringList args{"-hide_banner", "-loglevel",
                     "error",        "-nostdin",
                     "-f",           "lavfi",
                     "-i",           QStringLiteral("testsrc=duration=%1:size=%2:rate=25").arg(seconds).arg(size)};
    args << encode << "-y" << path;
    run(ffmpeg(), args);
    return path;
  }
};

TEST_F(RemuxStreamTest, ArgumentVector) {
  EXPECT_EQ(RemuxStream::arguments("/srv/a b;$(x).mkv"),
            (QStringList{"-hide_banner", "-loglevel", "error", "-nostdin", "-protocol_whitelist", "file,pipe", "-i",
                         "/srv/a b;$(x).mkv", "-c", "copy", "-movflags", "frag_keyframe+empty_moov+default_base_moof",
                         "-f", "mp4", "pipe:1"}));
}

TEST_F(RemuxStreamTest, MkvBecomesFragmentedMp4ThatFfprobeReads) {
  const QString mkv = testVideo("clip 1.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"});
  RemuxStream stream(ffmpeg(), mkv);
  ASSERT_TRUE(stream.start());
  const QByteArray mp4 = test::waitFor(readAll(stream));
  ASSERT_GT(mp4.size(), 1000);
  EXPECT_EQ(mp4.mid(4, 4), "ftyp");
  EXPECT_TRUE(mp4.contains("moof")) << "not fragmented";

  const QString out = tmp_.filePath("out.mp4");
  {
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(mp4);
  }
  const QByteArray probe =
      run(QStringLiteral("/usr/bin/ffprobe"),
          {"-v", "error", "-show_entries", "format=format_name:stream=codec_name,width,height,nb_read_frames",
           "-count_frames", "-of", "default=noprint_wrappers=1", out});
  EXPECT_TRUE(probe.contains("format_name=mov,mp4")) << probe.toStdString();
  EXPECT_TRUE(probe.contains("codec_name=h264")) << probe.toStdString();
  EXPECT_TRUE(probe.contains("width=320")) << probe.toStdString();
  EXPECT_TRUE(probe.contains("nb_read_frames=50")) << probe.toStdString();
  EXPECT_FALSE(alive(stream.processId()));
}

TEST_F(RemuxStreamTest, SlowReaderHoldsFfmpegBackAndLeavingKillsIt) {
  // Several MB of output: far more than a pipe holds.
  const QString mkv = testVideo("big.mkv", {"-c:v", "mpeg4", "-q:v", "1"}, 6, "640x480");
  auto stream = std::make_unique<RemuxStream>(ffmpeg(), mkv);
  ASSERT_TRUE(stream->start());
  const qint64 pid = stream->processId();
  const QByteArray first = test::waitFor(stream->read());
  ASSERT_FALSE(first.isEmpty());
  // Nobody reads: ffmpeg must sit blocked writing to the full pipe rather
  // than run on into our memory.
  EXPECT_TRUE(test::Eventually([&] { return wchanOf(pid).find("pipe_write") != std::string::npos; })) << wchanOf(pid);
  ASSERT_TRUE(alive(pid));
  stream.reset();  // the client went away
  EXPECT_FALSE(alive(pid));
}

TEST_F(RemuxStreamTest, AbortWakesAPendingRead) {
  // ffmpeg reading a FIFO that never gets data: no output, a read waits.
  const QString fifo = tmp_.filePath("never.mkv");
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  RemuxStream stream(ffmpeg(), fifo);
  ASSERT_TRUE(stream.start());
  const qint64 pid = stream.processId();
  bool done = false;
  QByteArray got = "unset";
  // The lambda must outlive its coroutine: the coroutine refers to its captures.
  auto readOnce = [&]() -> QCoro::Task<void> {
    got = co_await stream.read();
    done = true;
  };
  auto reader = readOnce();
  EXPECT_FALSE(done);
  stream.abort();
  EXPECT_TRUE(done);
  EXPECT_TRUE(got.isEmpty());
  EXPECT_FALSE(alive(pid));
  EXPECT_TRUE(test::waitFor(stream.read()).isEmpty());
}

TEST_F(RemuxStreamTest, FailuresEndTheStream) {
  const QString text = tmp_.filePath("notes.mkv");
  std::ofstream(text.toStdString()) << "plain text, not a video\n";
  {
    RemuxStream stream(ffmpeg(), text);
    ASSERT_TRUE(stream.start());
    EXPECT_TRUE(test::waitFor(readAll(stream)).isEmpty());
  }
  {
    RemuxStream stream(tmp_.filePath("no-such-ffmpeg"), text);
    EXPECT_FALSE(stream.start());
    EXPECT_TRUE(test::waitFor(stream.read()).isEmpty());
  }
}

TEST(RemuxNames, ExtensionsTable) {
  for (const char* yes :
       {"a.mkv", "A.AVI", "x.flv", "x.wmv", "x.ts", "x.m2ts", "x.mts", "x.mpg", "x.MPEG", "x.vob", "x.ogv"}) {
    EXPECT_TRUE(isRemuxExtension(QString::fromUtf8(yes))) << yes;
  }
  for (const char* no : {"a.mp4", "a.webm", "a.mov", "mkv", "a.mkv.txt", "a"}) {
    EXPECT_FALSE(isRemuxExtension(QString::fromUtf8(no))) << no;
  }
}

}  // namespace
}  // namespace ql
