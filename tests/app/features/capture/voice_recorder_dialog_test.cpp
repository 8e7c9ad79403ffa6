#include "app/features/capture/capture_dialogs.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

// A stand-in ffmpeg: writes its output file (the last argument), then
// waits for "q"; or refuses at once.
QString fakeFfmpeg(const QTemporaryDir& dir, bool refuses) {
  const QString path = dir.filePath(QStringLiteral("ffmpeg"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(refuses ? "#!/bin/sh\necho 'default: Connection refused' >&2\nexit 1\n"
                  : "#!/bin/sh\nfor out; do :; done\nprintf 'audio' > \"$out\"\nhead -c 1 > /dev/null\n");
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

struct DialogWindow {
  DialogWindow(int width, bool refuses) : harness(QSize(width, 720)) {
    EXPECT_TRUE(harness.loadQml("import QtQuick\nimport Quillon.Ui\nRectangle { color: Theme.surface }"));
    dialogs.setView(&harness.view());
    VoiceRecorderOptions o;
    o.program = fakeFfmpeg(bin, refuses);
    o.tempFolder = temp.path();
    o.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(10, 3, 12)); };
    dialogs.setVoiceOptions(o);
  }
  QQuickItem* shown(const char* name, bool enabled = true) {
    QQuickItem* item = nullptr;
    harness.waitFor([&] {
      item = harness.find(QString::fromUtf8(name));
      return item != nullptr && item->isVisible() && item->width() > 0 && (!enabled || item->isEnabled());
    });
    return item;
  }
  QTemporaryDir bin;
  QTemporaryDir temp;
  test::ViewHarness harness;
  CaptureDialogs dialogs;
};

TEST(VoiceRecorderDialog, StopAndSaveHandsTheRecordingOverAtBothWidths) {
  for (const int width : {719, 1100}) {
    DialogWindow w(width, false);
    QCoro::Task<std::optional<QString>> task = w.dialogs.recordVoiceToTemp();
    QQuickItem* stop = w.shown("voiceStopSave");
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(w.harness.find(QStringLiteral("voiceElapsed"))->property("text").toString(), QStringLiteral("00:00"));
    w.harness.settle();
    w.harness.savePng("capture", QStringLiteral("voice-dialog-recording-%1").arg(width));
    w.harness.click(stop);
    const std::optional<QString> path = test::waitFor(std::move(task));
    EXPECT_EQ(path, w.temp.filePath(QStringLiteral("2026-03-05_10-03-12.m4a")));
    EXPECT_GT(QFileInfo(path.value_or(QString())).size(), 0);
  }
}

TEST(VoiceRecorderDialog, CancelRemovesTheRecording) {
  DialogWindow w(719, false);
  QCoro::Task<std::optional<QString>> task = w.dialogs.recordVoiceToTemp();
  ASSERT_NE(w.shown("voiceStopSave"), nullptr);
  w.harness.click(w.shown("voiceCancel"));
  EXPECT_EQ(test::waitFor(std::move(task)), std::nullopt);
  EXPECT_TRUE(QDir(w.temp.path()).entryList(QDir::Files).isEmpty());
}

TEST(VoiceRecorderDialog, WithoutAMicrophoneItSaysSoAndOnlyCancels) {
  DialogWindow w(719, true);
  QCoro::Task<std::optional<QString>> task = w.dialogs.recordVoiceToTemp();
  QQuickItem* message = w.shown("voiceNoMic");
  ASSERT_NE(message, nullptr);
  w.harness.settle();
  // The footer holds Cancel alone.
  QObject* footer = w.harness.findObject(QStringLiteral("voiceRecorderDialog"))->property("footer").value<QObject*>();
  ASSERT_NE(footer, nullptr);
  EXPECT_NE(test::findNamedObject(footer, QStringLiteral("voiceNoMicCancel")), nullptr);
  EXPECT_EQ(test::findNamedObject(footer, QStringLiteral("voiceStopSave")), nullptr);
  w.harness.savePng("capture", QStringLiteral("voice-dialog-no-mic"));
  w.harness.click(w.shown("voiceNoMicCancel"));
  EXPECT_EQ(test::waitFor(std::move(task)), std::nullopt);
}

}  // namespace
}  // namespace ql
