#include "app/features/capture/camera_capture_model.h"
#include "app/features/capture/capture_dialogs.h"
#include "tests/app/features/capture/fake_camera.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

const QDateTime kNow(QDate(2026, 3, 5), QTime(14, 2, 9));

CameraCaptureModel::Options options(test::FakeCameraLayer& cameras, const QTemporaryDir& temp, QString preferred = {}) {
  CameraCaptureModel::Options o;
  o.cameras = &cameras;
  o.preferredCamera = std::move(preferred);
  o.tempFolder = temp.path();
  o.now = [] { return kNow; };
  return o;
}

TEST(CameraCapture, ElapsedTimeAsMinutesAndSeconds) {
  EXPECT_EQ(CameraCaptureModel::formatElapsed(0), QStringLiteral("00:00"));
  EXPECT_EQ(CameraCaptureModel::formatElapsed(65), QStringLiteral("01:05"));
  EXPECT_EQ(CameraCaptureModel::formatElapsed(75 * 60), QStringLiteral("75:00"));
}

TEST(CameraCapture, OpensThePreferredCameraElseTheFirst) {
  struct Case {
    QString preferred;
    int index;
  };
  for (const Case& c : {Case{QStringLiteral("USB camera"), 1}, Case{QStringLiteral("Gone camera"), 0}, Case{{}, 0}}) {
    test::FakeCameraLayer cameras;
    QTemporaryDir temp;
    CameraCaptureModel model(options(cameras, temp, c.preferred));
    test::waitFor(model.startNow());
    EXPECT_EQ(cameras.opened, std::vector<int>{c.index}) << c.preferred.toStdString();
    EXPECT_TRUE(model.ready());
    EXPECT_TRUE(model.canSwitch());
  }
}

TEST(CameraCapture, ShotsInOneSecondKeepTheirFilesAndAVideoIsStoredOnFinish) {
  test::FakeCameraLayer cameras;
  QTemporaryDir temp;
  CameraCaptureModel model(options(cameras, temp));
  test::waitFor(model.startNow());
  test::waitFor(model.shootNow());
  test::waitFor(model.shootNow());
  test::waitFor(model.toggleRecordNow());
  EXPECT_TRUE(model.recording());
  EXPECT_FALSE(model.canSwitch());
  // No picture while a video records.
  test::waitFor(model.shootNow());
  QStringList finished;
  QObject::connect(&model, &CameraCaptureModel::finished, [&](const QStringList& s) { finished = s; });
  test::waitFor(model.finishNow());
  ASSERT_EQ(finished.size(), 3);
  EXPECT_EQ(finished[0], temp.filePath(QStringLiteral("2026-03-05_14-02-09.jpg")));
  EXPECT_EQ(finished[1], temp.filePath(QStringLiteral("2026-03-05_14-02-09 (2).jpg")));
  EXPECT_TRUE(finished[2].endsWith(QLatin1String(".mp4")));
  for (const QString& f : finished) EXPECT_GT(QFileInfo(f).size(), 0) << f.toStdString();
  EXPECT_EQ(cameras.actions, (std::vector<QString>{QStringLiteral("picture"), QStringLiteral("picture"),
                                                   QStringLiteral("record"), QStringLiteral("stop")}));
}

TEST(CameraCapture, StoringNamesOneSeriesInNotes) {
  QTemporaryDir temp;
  QTemporaryDir root;
  ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("#notes"))));
  QFile taken(root.filePath(QStringLiteral("#notes/2026-03-05_14-02-09_01.jpg")));
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.close();
  QStringList shots;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.mp4"}) {
    QFile f(temp.filePath(QString::fromUtf8(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    shots << f.fileName();
  }
  shots << temp.filePath(QStringLiteral("gone.jpg"));
  EXPECT_EQ(storeCameraShots(shots, root.path().toStdString(), kNow), 4);
  EXPECT_EQ(QDir(root.filePath(QStringLiteral("#notes"))).entryList(QDir::Files, QDir::Name),
            (QStringList{QStringLiteral("2026-03-05_14-02-09_01.jpg"), QStringLiteral("2026-03-05_14-02-09_02.jpg"),
                         QStringLiteral("2026-03-05_14-02-09_03.jpg"), QStringLiteral("2026-03-05_14-02-09_04.jpg"),
                         QStringLiteral("2026-03-05_14-02-09_05.mp4")}));
  EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());
  EXPECT_EQ(storeCameraShots(shots, "", kNow), 0);
}

struct CameraWindow {
  explicit CameraWindow(int width) : harness(QSize(width, 720)) {
    EXPECT_TRUE(harness.loadQml("import QtQuick\nimport Quillon.Ui\nRectangle { color: Theme.surface }"));
    dialogs.setView(&harness.view());
  }
  QQuickItem* shown(const char* name) {
    QQuickItem* item = nullptr;
    harness.waitFor([&] {
      item = harness.find(QString::fromUtf8(name));
      return item != nullptr && item->isVisible() && item->isEnabled() && item->width() > 0;
    });
    return item;
  }
  test::FakeCameraLayer cameras;
  test::ViewHarness harness;
  CaptureDialogs dialogs{[] { return kNow; }, &cameras};
};

TEST(CameraCapture, PhotoActionStoresPicturesAndTheRunningVideoAtBothWidths) {
  for (const int width : {719, 1100}) {
    CameraWindow w(width);
    QTemporaryDir root;
    QCoro::Task<int> run = w.dialogs.shoot(root.path().toStdString());
    QQuickItem* shutter = w.shown("cameraShutter");
    ASSERT_NE(shutter, nullptr);
    // A second photo action while the camera is open takes nothing.
    EXPECT_EQ(test::waitFor(w.dialogs.shoot(root.path().toStdString())), 0);
    w.harness.click(shutter);
    ASSERT_TRUE(w.harness.waitFor(
        [&] { return w.harness.find(QStringLiteral("cameraShotCount"))->property("text").toString().endsWith('1'); }));
    w.harness.click(w.shown("cameraShutter"));
    ASSERT_TRUE(w.harness.waitFor(
        [&] { return w.harness.find(QStringLiteral("cameraShotCount"))->property("text").toString().endsWith('2'); }));
    w.harness.click(w.shown("cameraRecord"));
    ASSERT_NE(w.shown("cameraRecordingBadge"), nullptr);
    w.harness.settle();
    w.harness.savePng("capture", QStringLiteral("camera-recording-%1").arg(width));
    w.harness.click(w.shown("cameraDone"));
    EXPECT_EQ(test::waitFor(std::move(run)), 3);
    EXPECT_EQ(QDir(root.filePath(QStringLiteral("#notes"))).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("2026-03-05_14-02-09_01.jpg"), QStringLiteral("2026-03-05_14-02-09_02.jpg"),
                           QStringLiteral("2026-03-05_14-02-09_03.mp4")}));
  }
}

TEST(CameraCapture, NoCameraAndACameraThatFailsSaySo) {
  struct Case {
    const char* png;
    bool noCamera;
    const char* key;
  };
  for (const Case& c :
       {Case{"camera-none", true, "No camera found"}, Case{"camera-open-failed", false, "Couldn't open the camera"}}) {
    CameraWindow w(719);
    if (c.noCamera) w.cameras.list.clear();
    w.cameras.openFails = !c.noCamera;
    QTemporaryDir root;
    QCoro::Task<int> run = w.dialogs.shoot(root.path().toStdString());
    QQuickItem* message = w.shown("cameraMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), QString::fromUtf8(c.key));
    EXPECT_FALSE(w.harness.find(QStringLiteral("cameraShutter"))->isEnabled());
    w.harness.settle();
    w.harness.savePng("capture", QString::fromUtf8(c.png));
    w.harness.click(w.shown("cameraClose"));
    EXPECT_EQ(test::waitFor(std::move(run)), 0);
  }
}

}  // namespace
}  // namespace ql
