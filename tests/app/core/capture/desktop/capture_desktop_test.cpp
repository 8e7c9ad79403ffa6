/*
 * Runs the recorders and the clipboard code against real programs: ffmpeg, a PulseAudio server
 * started for the test, and xclip on an X11 display. A test skips when a program or platform it
 * cannot do without is absent. Recordings are judged by what ffprobe reports, clipboard pastes by
 * the files that land in #notes, and copied files by what xclip reads back. Waiting goes through
 * helpers that keep the event loop turning, because the clipboard needs this program to answer
 * while it waits.
 */
#include "app/core/capture/clipboard_to_file.h"
#include "app/core/capture/ffmpeg_screen_recorder.h"
#include "app/core/capture/ffmpeg_voice_recorder.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"
#include "tests/support/qt_print.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ql {
namespace {

// "xcb" is the name of Qt's X11 platform plugin; xclip can share a clipboard only with a program
// on X11.
bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool hasProgram(const char* name) { return !QStandardPaths::findExecutable(QString::fromUtf8(name)).isEmpty(); }

// What ffprobe reports of a file's streams: "codec=...,rate=...,channels=..."
// lines, one per stream.
QString probe(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                      QStringLiteral("stream=codec_type,codec_name,sample_rate,channels"),
                                      QStringLiteral("-of"), QStringLiteral("compact=p=0:nk=0"), path});
  // A failure is returned as text, so the comparison in the test fails and prints ffprobe's own
  // message.
  if (!p.waitForFinished(30000) || p.exitCode() != 0)
    return QStringLiteral("<ffprobe failed: ") + p.readAllStandardError() + '>';
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList notesIn(const QTemporaryDir& root) {
  return QDir(root.filePath(QStringLiteral("#notes")))
      .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// A sound server of the test's own: a null sink (what the screen recorder
// hears through its monitor) and a pipe source as the default microphone,
// whose voice is what is written into `fifo()`. Children find it through
// PULSE_SERVER.
class SoundServer {
 public:
  SoundServer() {
    // Returning early leaves ready_ false, which is how a test learns that there is no sound.
    if (!hasProgram("pulseaudio") || !hasProgram("pactl")) return;
    const QString socket = dir_.filePath(QStringLiteral("native"));
    fifo_ = dir_.filePath(QStringLiteral("voice.fifo"));
    // Home and runtime folder point into the temporary folder, so this server's files stay apart
    // from those of a server the user may be running.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("run")));
    server_.setProcessEnvironment(env);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    // With -n no default setup is loaded, so only the modules named here exist. The server must
    // not turn into a daemon, or server_ would lose hold of the process, and must not quit while
    // no client is connected. The pipe's format, 16 bit mono at 22050 Hz, has to match what
    // espeak-ng writes, because a pipe carries bare samples.
    server_.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"), QStringLiteral("-L"),
         QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket, QStringLiteral("-L"),
         QStringLiteral("module-null-sink sink_name=nullsink"), QStringLiteral("-L"),
         QStringLiteral("module-pipe-source source_name=voice format=s16le rate=22050 channels=1 file=") + fifo_});
    if (!server_.waitForStarted(10000)) return;
    previous_ = qgetenv("PULSE_SERVER");
    // Set in this process, not only for the server: pactl and ffmpeg are started later and inherit
    // it.
    qputenv("PULSE_SERVER", ("unix:" + socket).toUtf8());
    // A started server is not yet a listening one. The same call tests for an answer and makes the
    // pipe the default microphone, with up to 100 tries and a pause of 100 ms after each failure,
    // so the pauses alone can add up to ten seconds.
    for (int i = 0; i < 100 && !ready_; ++i) {
      ready_ = pactl({QStringLiteral("set-default-source"), QStringLiteral("voice")});
      if (!ready_) test::waitFor(test::sleepMs(100));
    }
  }
  ~SoundServer() {
    if (server_.state() != QProcess::NotRunning) {
      // The server has nothing to save, so it is killed outright; the wait lets the process end
      // before its folder is removed.
      server_.kill();
      server_.waitForFinished(5000);
    }
    if (previous_.isNull()) {
      qunsetenv("PULSE_SERVER");
    } else {
      qputenv("PULSE_SERVER", previous_);
    }
  }
  bool ready() const { return ready_; }
  const QString& fifo() const { return fifo_; }

 private:
  static bool pactl(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("pactl"), args);
    // A crash, a timeout and a non-zero exit code all count as no answer yet, so the caller tries
    // again.
    return p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // Declared before server_ and so destroyed after it: the folder holds the socket and the pipe
  // that the server uses.
  QTemporaryDir dir_;
  QProcess server_;
  QString fifo_;
  QByteArray previous_;
  bool ready_ = false;
};

TEST(CaptureDesktop, VoiceNoteOfASpokenSentenceIsAacStereoAt44k) {
  if (!hasProgram("ffmpeg") || !hasProgram("espeak-ng")) GTEST_SKIP() << "needs ffmpeg and espeak-ng";
  // Must come before the recorder starts, since ffmpeg picks up PULSE_SERVER from the environment
  // when it is launched.
  SoundServer sound;
  if (!sound.ready()) GTEST_SKIP() << "no PulseAudio here";
  QTemporaryDir temp;
  QTemporaryDir root;
  FfmpegVoiceRecorder::Options o;
  // A folder of its own lets the test check at the end that nothing was left behind.
  o.tempFolder = temp.path();
  FfmpegVoiceRecorder recorder(o);
  ASSERT_TRUE(test::waitFor(recorder.start("slot"))) << recorder.lastError();
  // The sentence, then silence: a microphone never stops sending, and an
  // input that does would leave ffmpeg waiting for data instead of "q".
  QProcess voice;
  voice.setStandardOutputFile(sound.fifo());
  // The exec replaces the shell with cat, so the kill below ends the writer itself. Without it
  // only the shell would die and cat would go on writing to the pipe.
  voice.start(QStringLiteral("sh"),
              {QStringLiteral("-c"), QStringLiteral("espeak-ng --stdout 'This is a voice note.'; exec cat /dev/zero")});
  ASSERT_TRUE(voice.waitForStarted(10000));
  test::waitFor(test::sleepMs(2500));
  const std::optional<std::string> saved = test::waitFor(recorder.stopAndSave(root.path().toStdString()));
  // Ended only after the recording has been saved, so that ffmpeg still gets input while it is
  // being stopped.
  voice.kill();
  voice.waitForFinished(5000);
  ASSERT_TRUE(saved);
  EXPECT_TRUE(QString::fromStdString(*saved).endsWith(QLatin1String(".m4a")));
  // An exact match, so the file has this one stream and no other. The voice came in as mono at
  // 22050 Hz, so the recorder must have converted both rate and channels.
  EXPECT_EQ(probe(QString::fromStdString(*saved)),
            QStringLiteral("codec_name=aac|codec_type=audio|sample_rate=44100|channels=2"));
  EXPECT_TRUE(QDir(temp.path()).isEmpty());
}

TEST(CaptureDesktop, TwoSecondsOfTheScreenAreAValidRecording) {
  if (!onX11()) GTEST_SKIP() << "needs Xvfb";
  if (!hasProgram("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  // Sound is optional in this test: without a server the screen is still recorded, and only the
  // check for an audio stream is left out.
  SoundServer sound;
  QTemporaryDir root;
  FfmpegScreenRecorder recorder;
  const std::optional<std::string> path = test::waitFor(recorder.start(root.path().toStdString()));
  ASSERT_TRUE(path) << recorder.lastError().toStdString();
  EXPECT_TRUE(recorder.isRecording());
  test::waitFor(test::sleepMs(2000));
  // Stopping must give back the path that starting announced. The file is probed only after this,
  // when the recording has been finished.
  EXPECT_EQ(test::waitFor(recorder.stop()), path);
  const QString streams = probe(QString::fromStdString(*path));
  // Looks for a part of the report rather than the whole, since an audio stream may add a line of
  // its own.
  EXPECT_TRUE(streams.contains(QLatin1String("codec_name=hevc|codec_type=video"))) << streams.toStdString();
  if (sound.ready()) {
    EXPECT_TRUE(streams.contains(QLatin1String("codec_name=aac|codec_type=audio"))) << streams.toStdString();
  }
}

// xclip in the foreground as the selection's owner until it is ended.
class XclipOwner {
 public:
  // By default xclip moves to the background, where p_ could no longer end it; -quiet keeps it in
  // the foreground. Waiting for the start does not mean that the selection is taken, so tests call
  // offers() before they paste.
  XclipOwner(const QString& type, const QString& file) {
    p_.setStandardOutputFile(QProcess::nullDevice());
    p_.start(QStringLiteral("xclip"),
             {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
              type, QStringLiteral("-i"), file});
    p_.waitForStarted(10000);
  }
  ~XclipOwner() {
    p_.kill();
    p_.waitForFinished(5000);
  }
  // The clipboard shows the type once xclip has taken the selection.
  static bool offers(const QString& type) {
    return test::spinUntil(
        [&] {
          // Fetched anew on each turn, because the clipboard owns this object and may replace it
          // when the selection changes hands.
          const QMimeData* data = QGuiApplication::clipboard()->mimeData();
          return data != nullptr && data->hasFormat(type);
        },
        10000);
  }

 private:
  QProcess p_;
};

MhtMaker offlinePages() {
  // The tests here look at file names only, so the page is just the HTML behind a short first
  // line.
  return [](QString html, std::optional<QString> source) -> QCoro::Task<QByteArray> {
    co_return QByteArray("From: <page>\r\n") + html.toUtf8() + source.value_or(QString()).toUtf8();
  };
}

TEST(CaptureDesktop, AnXclipPictureBecomesAJpegInNotes) {
  if (!onX11() || !hasProgram("xclip")) GTEST_SKIP() << "needs Xvfb and xclip";
  QTemporaryDir dir;
  QImage picture(40, 30, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  ASSERT_TRUE(picture.save(dir.filePath(QStringLiteral("p.png"))));
  // Has to live until the paste is done: the X11 selection holds no copy, and its owner hands out
  // the data on request.
  XclipOwner owner(QStringLiteral("image/png"), dir.filePath(QStringLiteral("p.png")));
  ASSERT_TRUE(XclipOwner::offers(QStringLiteral("image/png")));
  QTemporaryDir root;
  // The empty reader makes the saver use the real clipboard. No clock is given either, so the time
  // in the name is unknown and only the ending is checked.
  ClipboardNoteSaver saver({}, offlinePages());
  EXPECT_EQ(test::waitFor(saver.saveClipboardToNotes(root.path().toStdString(), "jpg", "txt")), 1);
  const QStringList names = notesIn(root);
  ASSERT_EQ(names.size(), 1);
  EXPECT_TRUE(names[0].endsWith(QLatin1String(".jpg")));
  QFile saved(root.filePath(QStringLiteral("#notes/") + names[0]));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // Decoding as JPEG shows that the content was converted and not just the extension; the size
  // must survive the conversion.
  const QImage back = QImage::fromData(saved.readAll(), "JPEG");
  EXPECT_EQ(back.size(), QSize(40, 30));
}

TEST(CaptureDesktop, AnXclipHtmlSelectionBecomesASavedPage) {
  if (!onX11() || !hasProgram("xclip")) GTEST_SKIP() << "needs Xvfb and xclip";
  QTemporaryDir dir;
  QFile html(dir.filePath(QStringLiteral("s.html")));
  ASSERT_TRUE(html.open(QIODevice::WriteOnly));
  html.write("<html><head><title>Clipped page</title></head><body><p>hello</p></body></html>");
  // Closing writes out the buffered bytes before xclip opens the file.
  html.close();
  XclipOwner owner(QStringLiteral("text/html"), html.fileName());
  ASSERT_TRUE(XclipOwner::offers(QStringLiteral("text/html")));
  QTemporaryDir root;
  ClipboardNoteSaver saver({}, offlinePages());
  EXPECT_EQ(test::waitFor(saver.saveClipboardToNotes(root.path().toStdString(), "jpg", "txt")), 1);
  const QStringList names = notesIn(root);
  ASSERT_EQ(names.size(), 1);
  // The title can only come from the HTML that xclip offers, so this also shows that the selection
  // was read.
  EXPECT_TRUE(names[0].endsWith(QLatin1String(" - Clipped page.mht"))) << names[0].toStdString();
}

TEST(CaptureDesktop, FilesAndTextOnTheClipboardStoreOnlyTheFiles) {
  if (!onX11()) GTEST_SKIP() << "needs Xvfb";
  QTemporaryDir dir;
  QFile a(dir.filePath(QStringLiteral("report.pdf")));
  ASSERT_TRUE(a.open(QIODevice::WriteOnly));
  a.write("%PDF");
  a.close();
  // The selection is taken with the time of the program's last X event:
  // a window shown gives it a time after xclip's.
  QWindow window;
  window.resize(40, 40);
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.isExposed(); }, 10000));
  // Created without a parent because the clipboard takes ownership in setMimeData; deleting it
  // here would free it twice.
  auto* data = new QMimeData;
  // The second address is a folder, which must be left out just like the text, so a single file is
  // stored.
  data->setUrls({QUrl::fromLocalFile(a.fileName()), QUrl::fromLocalFile(dir.path())});
  data->setText(QStringLiteral("some words beside the files"));
  QGuiApplication::clipboard()->setMimeData(data);
  QTemporaryDir root;
  ClipboardNoteSaver saver({}, offlinePages());
  EXPECT_EQ(test::waitFor(saver.saveClipboardToNotes(root.path().toStdString(), "jpg", "txt")), 1);
  EXPECT_EQ(notesIn(root), QStringList{QStringLiteral("report.pdf")});
  // The clipboard is shared by the tests of this process, so it is emptied for the next one.
  QGuiApplication::clipboard()->clear();
}

TEST(CaptureDesktop, CopiedFilesReachAnotherProgramAsAFileList) {
  if (!onX11() || !hasProgram("xclip")) GTEST_SKIP() << "needs Xvfb and xclip";
  // The window is there for the same reason as in the test before: it gives this program a recent
  // X event time with which to take the selection.
  QWindow window;
  window.resize(40, 40);
  window.show();
  ASSERT_TRUE(test::spinUntil([&] { return window.isExposed(); }, 10000));
  QTemporaryDir dir;
  // The blank in the name checks the encoding: in the list it has to appear as %20.
  const QString a = dir.filePath(QStringLiteral("a b.txt"));
  const QString c = dir.filePath(QStringLiteral("c.txt"));
  copyFilesToClipboard({a, c});
  // xclip asks this program, as a file manager would; the answer comes from
  // this program's loop, so xclip runs beside it.
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                        QStringLiteral("-t"), QStringLiteral("text/uri-list")});
  // A blocking waitForFinished would stop the loop that has to answer xclip, and both would wait
  // until the timeout. If xclip fails to start, the state is NotRunning too; the output is then
  // empty and the comparison fails.
  ASSERT_TRUE(test::spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 20000));
  // Splitting at runs of line ends copes with CR LF and drops the empty piece after the last line.
  const QStringList lines = QString::fromUtf8(xclip.readAllStandardOutput())
                                .split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
  EXPECT_EQ(lines, (QStringList{QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded),
                                QUrl::fromLocalFile(c).toString(QUrl::FullyEncoded)}));
  QGuiApplication::clipboard()->clear();
}

}  // namespace
}  // namespace ql
