// The recorders against stand-in ffmpeg programs (shell scripts) that
// misbehave the ways the real one can: refused, exiting at once, deaf to
// "q". The real ffmpeg records in tests/app/core/capture/desktop.
#include "app/core/capture/ffmpeg_screen_recorder.h"
#include "app/core/capture/ffmpeg_voice_recorder.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

const QDateTime kStop(QDate(2026, 3, 5), QTime(10, 3, 12));

// A stand-in ffmpeg: `body` runs with the arguments; `$out` is the last
// one, `$log` a file each start appends its arguments to.
QString fakeFfmpeg(const QTemporaryDir& dir, const QString& body) {
  const QString path = dir.filePath(QStringLiteral("ffmpeg"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write("#!/bin/sh\nfor out; do :; done\nlog='" + dir.filePath(QStringLiteral("starts.log")).toUtf8() +
          "'\necho \"$*\" >> \"$log\"\n" + body.toUtf8() + "\n");
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

int startsLogged(const QTemporaryDir& dir) {
  QFile f(dir.filePath(QStringLiteral("starts.log")));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return int(f.readAll().count('\n'));
}

RecorderTiming quick() {
  RecorderTiming t;
  t.startup = std::chrono::milliseconds(700);
  t.quitGrace = std::chrono::milliseconds(400);
  t.interruptGrace = std::chrono::milliseconds(400);
  return t;
}

// Writes the file, then waits for "q" on its input.
const QString kObedient = QStringLiteral("printf 'video' > \"$out\"\nhead -c 1 > /dev/null\nexit 0");

FfmpegScreenRecorder::Options screenOptions(const QString& program) {
  FfmpegScreenRecorder::Options o;
  o.program = program;
  o.display = QStringLiteral(":99");
  o.timing = quick();
  o.now = [] { return kStop; };
  return o;
}

TEST(ScreenRecorder, ArgumentsGrabTheDisplayWithSoundThenWithout) {
  const QStringList withSound =
      screenRecordArguments(QStringLiteral(":5"), QStringLiteral("@DEFAULT_MONITOR@"), QStringLiteral("/n/a.mp4"));
  EXPECT_EQ(withSound.join(' '),
            QStringLiteral("-hide_banner -loglevel error -f x11grab -framerate 30 -i :5 -f pulse -i @DEFAULT_MONITOR@ "
                           "-c:a aac -b:a 128k -vf mpdecimate -fps_mode vfr -c:v libx265 -preset fast -crf 28 "
                           "-pix_fmt yuv420p -movflags +faststart -y /n/a.mp4"));
  const QStringList silent = screenRecordArguments(QStringLiteral(":5"), std::nullopt, QStringLiteral("/n/a b.mp4"));
  EXPECT_TRUE(silent.contains(QStringLiteral("-an")));
  EXPECT_FALSE(silent.contains(QStringLiteral("pulse")));
  EXPECT_EQ(silent.last(), QStringLiteral("/n/a b.mp4"));  // one argument, no shell
}

TEST(ScreenRecorder, PermissionWordsByTable) {
  struct Case {
    const char* text;
    bool permission;
  };
  const Case cases[] = {{"x11grab: PERMISSION denied", true}, {"Cannot open: Input/output error", true},
                        {"Operation not permitted", true},    {"operation not authorized by user", true},
                        {"Unknown encoder 'libx265'", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(looksLikePermissionError(QString::fromUtf8(c.text)), c.permission) << c.text;
}

TEST(ScreenRecorder, BothAttemptsExitingAtOnceAnswerNoneWithTheSecondError) {
  QTemporaryDir bin;
  QTemporaryDir root;
  const QString ffmpeg = fakeFfmpeg(
      bin,
      QStringLiteral("case \"$*\" in *pulse*) echo 'no sound here' >&2;; *) echo '  Permission denied  ' >&2;; esac\n"
                     "printf x > \"$out\"\nexit 1"));
  FfmpegScreenRecorder recorder(screenOptions(ffmpeg));
  EXPECT_EQ(test::waitFor(recorder.start(root.path().toStdString())), std::nullopt);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(recorder.lastError(), QStringLiteral("Permission denied"));
  EXPECT_TRUE(recorder.lastErrorLooksLikePermission());
  EXPECT_EQ(startsLogged(bin), 2);
  // Nothing half-written stays behind.
  EXPECT_TRUE(QDir(root.filePath(QStringLiteral("#notes"))).isEmpty());
}

TEST(ScreenRecorder, FallsBackToSilenceAndStartsOnce) {
  QTemporaryDir bin;
  QTemporaryDir root;
  const QString ffmpeg =
      fakeFfmpeg(bin, QStringLiteral("case \"$*\" in *pulse*) echo 'no monitor' >&2; exit 1;; esac\n") + kObedient);
  FfmpegScreenRecorder recorder(screenOptions(ffmpeg));
  const std::optional<std::string> path = test::waitFor(recorder.start(root.path().toStdString()));
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, root.filePath(QStringLiteral("#notes/2026-03-05_10-03-12.mp4")).toStdString());
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_EQ(test::waitFor(recorder.start(root.path().toStdString())), path);
  EXPECT_EQ(startsLogged(bin), 2);
  EXPECT_EQ(test::waitFor(recorder.stop()), path);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(test::waitFor(recorder.stop()), std::nullopt);

  // A second recording in the same second gets a name of its own.
  const std::optional<std::string> again = test::waitFor(recorder.start(root.path().toStdString()));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, root.filePath(QStringLiteral("#notes/2026-03-05_10-03-12 (2).mp4")).toStdString());
  EXPECT_EQ(test::waitFor(recorder.stop()), again);
}

TEST(ScreenRecorder, AProgramDeafToQuitAndInterruptIsKilled) {
  QTemporaryDir bin;
  QTemporaryDir root;
  const QString ffmpeg =
      fakeFfmpeg(bin, QStringLiteral("trap '' INT\nprintf 'video' > \"$out\"\nwhile :; do sleep 0.05; done"));
  FfmpegScreenRecorder recorder(screenOptions(ffmpeg));
  const std::optional<std::string> path = test::waitFor(recorder.start(root.path().toStdString()));
  ASSERT_TRUE(path);
  EXPECT_EQ(test::waitFor(recorder.stop()), path);
  EXPECT_FALSE(recorder.isRecording());
}

TEST(ScreenRecorder, ARecordingLeftRunningAtTheEndIsFinishedNotCutOff) {
  QTemporaryDir bin;
  QTemporaryDir root;
  // On "q" the stand-in writes the end of its file, as ffmpeg writes its index.
  const QString ffmpeg =
      fakeFfmpeg(bin, QStringLiteral("printf 'video' > \"$out\"\nhead -c 1 > /dev/null\nprintf '+index' >> \"$out\""));
  std::optional<std::string> path;
  {
    FfmpegScreenRecorder recorder(screenOptions(ffmpeg));
    path = test::waitFor(recorder.start(root.path().toStdString()));
    ASSERT_TRUE(path);
  }
  QFile file(QString::fromStdString(*path));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("video+index"));
}

TEST(ScreenRecorder, NoProgramOrNoRootStartsNothing) {
  QTemporaryDir root;
  FfmpegScreenRecorder none(screenOptions(QString()));
  EXPECT_EQ(test::waitFor(none.start(root.path().toStdString())), std::nullopt);
  QTemporaryDir bin;
  FfmpegScreenRecorder noRoot(screenOptions(fakeFfmpeg(bin, kObedient)));
  EXPECT_EQ(test::waitFor(noRoot.start("")), std::nullopt);
  EXPECT_EQ(startsLogged(bin), 0);
}

FfmpegVoiceRecorder::Options voiceOptions(const QString& program, const QTemporaryDir& temp) {
  FfmpegVoiceRecorder::Options o;
  o.program = program;
  o.tempFolder = temp.path();
  o.timing = quick();
  o.now = [] { return kStop; };
  return o;
}

TEST(VoiceRecorder, SavesUnderTheStopTimeWithAFreeName) {
  QTemporaryDir bin;
  QTemporaryDir temp;
  QTemporaryDir root;
  ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("#notes"))));
  QFile existing(root.filePath(QStringLiteral("#notes/2026-03-05_10-03-12.m4a")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  FfmpegVoiceRecorder recorder(voiceOptions(fakeFfmpeg(bin, kObedient), temp));
  EXPECT_TRUE(test::waitFor(recorder.start("slot-a")));
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_EQ(recorder.recordingSlot(), "slot-a");
  // A second press records nothing new, whatever its slot.
  EXPECT_TRUE(test::waitFor(recorder.start("slot-b")));
  EXPECT_EQ(recorder.recordingSlot(), "slot-a");
  EXPECT_EQ(startsLogged(bin), 1);
  const std::optional<std::string> saved = test::waitFor(recorder.stopAndSave(root.path().toStdString()));
  EXPECT_EQ(saved, root.filePath(QStringLiteral("#notes/2026-03-05_10-03-12 (2).m4a")).toStdString());
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_TRUE(QDir(temp.path()).isEmpty());
}

TEST(VoiceRecorder, AnEmptyRootKeepsTheRecording) {
  QTemporaryDir bin;
  QTemporaryDir temp;
  FfmpegVoiceRecorder recorder(voiceOptions(fakeFfmpeg(bin, kObedient), temp));
  ASSERT_TRUE(test::waitFor(recorder.start("s")));
  EXPECT_EQ(test::waitFor(recorder.stopAndSave("")), std::nullopt);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{QStringLiteral("2026-03-05_10-03-12.m4a")});
}

TEST(VoiceRecorder, AMicrophoneThatCannotBeOpenedFailsTheStart) {
  QTemporaryDir bin;
  QTemporaryDir temp;
  FfmpegVoiceRecorder recorder(
      voiceOptions(fakeFfmpeg(bin, QStringLiteral("echo 'default: Connection refused' >&2\nexit 1")), temp));
  EXPECT_FALSE(test::waitFor(recorder.start("s")));
  EXPECT_EQ(recorder.lastError(), "mic");
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(test::waitFor(recorder.stopAndSave("/tmp")), std::nullopt);
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

TEST(VoiceRecorder, StopToTempKeepsTheFileAndDiscardRemovesIt) {
  QTemporaryDir bin;
  QTemporaryDir temp;
  FfmpegVoiceRecorder recorder(voiceOptions(fakeFfmpeg(bin, kObedient), temp));
  ASSERT_TRUE(test::waitFor(recorder.start("")));
  const std::optional<std::string> kept = test::waitFor(recorder.stopToTemp());
  EXPECT_EQ(kept, temp.filePath(QStringLiteral("2026-03-05_10-03-12.m4a")).toStdString());
  // A second recording in the same second has its own file; dropped, it is gone.
  ASSERT_TRUE(test::waitFor(recorder.start("")));
  test::waitFor(recorder.discard());
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{QStringLiteral("2026-03-05_10-03-12.m4a")});
  {
    FfmpegVoiceRecorder abandoned(voiceOptions(fakeFfmpeg(bin, kObedient), temp));
    ASSERT_TRUE(test::waitFor(abandoned.start("")));
  }
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{QStringLiteral("2026-03-05_10-03-12.m4a")});
}

}  // namespace
}  // namespace ql
