// Dragging files out: what a drag offers, and a real drag under the test's
// X server from a view of this program into another program's window.
#include "app/ui/kit/file_drag_source.h"

#include "tests/support/ui/drag_out.h"
#include "tests/support/ui/view_harness.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ql {
namespace {

using test::dragWithPointer;
using test::ProcessLines;
using test::ViewHarness;

class FileDragSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    file_ = dir_.filePath(QStringLiteral("a b#1.txt"));
    QFile f(file_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("content");
    f.close();
    folder_ = dir_.filePath(QStringLiteral("Фото"));
    ASSERT_TRUE(QDir().mkdir(folder_));
    ASSERT_TRUE(QFile::link(file_, dir_.filePath(QStringLiteral("link.txt"))));
  }

  // One real drag into another program (see the test below).
  void receiveOnce(bool fetched);

  QTemporaryDir dir_;
  QString file_;
  QString folder_;
};

TEST_F(FileDragSourceTest, OffersTheExistingEntriesInOrder) {
  const QString link = dir_.filePath(QStringLiteral("link.txt"));
  const QString missing = dir_.filePath(QStringLiteral("gone.txt"));
  struct Case {
    QStringList paths;
    QList<QUrl> offered;
  };
  const Case cases[] = {
      {{file_}, {QUrl::fromLocalFile(file_)}},
      {{folder_}, {QUrl::fromLocalFile(folder_)}},
      {{folder_, file_}, {QUrl::fromLocalFile(folder_), QUrl::fromLocalFile(file_)}},
      {{link}, {QUrl::fromLocalFile(link)}},
      {{missing, file_, QString()}, {QUrl::fromLocalFile(file_)}},
      {{QStringLiteral("a b#1.txt")}, {}},  // relative
      {{QStringLiteral("file://") + file_}, {}},
      {{QStringLiteral("/dev/null")}, {}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileDragSource::offeredUrls(c.paths), c.offered) << c.paths.join(QLatin1Char('|')).toStdString();
    std::unique_ptr<QMimeData> data(FileDragSource::dragData(c.paths));
    EXPECT_EQ(data != nullptr, !c.offered.isEmpty());
    if (data) {
      EXPECT_EQ(data->formats(), QStringList{QStringLiteral("text/uri-list")});
      EXPECT_EQ(data->urls(), c.offered);
    }
  }
  // The address is the file's, byte for byte: "#" and spaces encoded.
  EXPECT_EQ(QUrl::fromLocalFile(file_).toEncoded(), QByteArray("file://") + QUrl::toPercentEncoding(file_, "/"));
}

TEST_F(FileDragSourceTest, StartsNothingWhenOffOrWithNothingToOffer) {
  FileDragSource source;
  source.setPaths({dir_.filePath(QStringLiteral("gone.txt"))});
  EXPECT_FALSE(source.startDrag());
  source.setPaths({file_});
  source.setDragEnabled(false);
  EXPECT_FALSE(source.startDrag());
  EXPECT_FALSE(source.dragging());
}

// Both ways a drag gets its files: given up front, or fetched when the drag
// starts (a remote row downloads first) and offered while the button is
// still down.
TEST_F(FileDragSourceTest, AnotherProgramReceivesTheFilesAsACopy) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs the test's own X server (Xvfb)";
  for (const bool fetched : {false, true}) {
    SCOPED_TRACE(fetched ? "fetched when the drag starts" : "paths given");
    receiveOnce(fetched);
  }
}

void FileDragSourceTest::receiveOnce(bool fetched) {
  QProcess receiver;
  receiver.setProcessChannelMode(QProcess::SeparateChannels);
  receiver.start(QStringLiteral(QL_BIN_DIR "/drop_receiver"),
                 {QStringLiteral("700"), QStringLiteral("100"), QStringLiteral("300"), QStringLiteral("300")});
  ASSERT_TRUE(receiver.waitForStarted());
  ProcessLines said(receiver);

  ViewHarness h(QSize(300, 300));
  h.view().move(0, 0);
  h.setContextValue(QStringLiteral("dragPaths"), QStringList{file_, folder_});
  h.setContextValue(QStringLiteral("fetched"), fetched);
  // The face takes presses itself (as a tile's tap area does): the drag
  // still starts from a move on it, and a tap stays a tap.
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import Quillon.Ui
Item {
    property int taps: 0
    property int asked: 0
    FileDragSource {
        id: source
        objectName: "source"
        anchors.fill: parent
        fetchesPaths: fetched
        paths: fetched ? [] : dragPaths
        onPathsWanted: { root.asked++; later.start() }
        Timer { id: later; interval: 200; onTriggered: source.offer(dragPaths) }
        Rectangle {
            anchors.fill: parent
            color: "teal"
            MouseArea { anchors.fill: parent; onClicked: root.taps++ }
        }
    }
    id: root
}
)")) << h.errors().join(QLatin1Char('\n')).toStdString();
  ASSERT_TRUE(h.waitFor([&] { return said.read().contains(QStringLiteral("ready")); }));
  h.savePng(QStringLiteral("kit"), QStringLiteral("file-drag-source"));

  // A tap is no drag.
  h.click(h.find(QStringLiteral("source")));
  EXPECT_EQ(h.root()->property("taps").toInt(), 1);

  QProcess pointer;
  dragWithPointer(pointer, h.view().mapToGlobal(QPoint(150, 150)), QPoint(860, 260));
  ASSERT_TRUE(pointer.waitForStarted());

  ASSERT_TRUE(h.waitFor([&] { return said.read().contains(QStringLiteral("done")); }, 60000))
      << said.read().join(QLatin1Char('\n')).toStdString() << receiver.readAllStandardError().toStdString();
  h.waitFor([&] { return pointer.state() == QProcess::NotRunning; });
  const QStringList lines = said.read();
  EXPECT_TRUE(lines.contains(QStringLiteral("actions ") + QString::number(int(Qt::CopyAction))))
      << lines.join(QLatin1Char('\n')).toStdString();
  QStringList urls;
  for (const QString& line : lines) {
    if (line.startsWith(QStringLiteral("url "))) urls << line.mid(4);
  }
  EXPECT_EQ(urls, (QStringList{QString::fromLatin1(QUrl::fromLocalFile(file_).toEncoded()),
                               QString::fromLatin1(QUrl::fromLocalFile(folder_).toEncoded())}))
      << lines.join(QLatin1Char('\n')).toStdString();
  // A copy: the files stay where they are.
  EXPECT_TRUE(QFileInfo(file_).isFile());
  EXPECT_TRUE(QFileInfo(folder_).isDir());
  EXPECT_TRUE(h.waitFor([&] { return !h.find(QStringLiteral("source"))->property("dragging").toBool(); }));
  EXPECT_EQ(h.root()->property("taps").toInt(), 1);
  EXPECT_EQ(h.root()->property("asked").toInt(), fetched ? 1 : 0);
  receiver.waitForFinished(10000);
}

// A drag that fetches its files holds the pointer until they come; let go
// first, or answered with nothing, it ends without a drag, and a late
// answer starts none.
TEST_F(FileDragSourceTest, AFetchingDragEndsWithoutFilesOrWhenLetGoFirst) {
  ViewHarness h(QSize(300, 300));
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import Quillon.Ui
Item {
    id: root
    property int asked: 0
    property int drags: 0
    FileDragSource {
        objectName: "source"
        anchors.fill: parent
        fetchesPaths: true
        onPathsWanted: root.asked++
        onDraggingChanged: if (dragging) root.drags++
        Rectangle { anchors.fill: parent; color: "teal" }
    }
}
)")) << h.errors().join(QLatin1Char('\n')).toStdString();
  QQuickItem* source = h.find(QStringLiteral("source"));
  struct Case {
    const char* name;
    bool releaseFirst;
    QStringList answer;
  };
  const Case cases[] = {
      {"let go before the files came", true, {file_}},
      {"nothing could be fetched", false, {}},
  };
  int asked = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h.drag(QPointF(100, 100), QPointF(80, 0), false);
    EXPECT_EQ(h.root()->property("asked").toInt(), ++asked);
    EXPECT_TRUE(source->property("waiting").toBool());
    if (c.releaseFirst) {
      QTest::mouseRelease(&h.view(), Qt::LeftButton, Qt::NoModifier, QPoint(180, 100));
      EXPECT_FALSE(source->property("waiting").toBool());
      QMetaObject::invokeMethod(source, "offer", Q_ARG(QStringList, c.answer));
    } else {
      QMetaObject::invokeMethod(source, "offer", Q_ARG(QStringList, c.answer));
      EXPECT_FALSE(source->property("waiting").toBool());
      QTest::mouseRelease(&h.view(), Qt::LeftButton, Qt::NoModifier, QPoint(180, 100));
    }
    h.settle(100);
    EXPECT_EQ(h.root()->property("drags").toInt(), 0);
    EXPECT_FALSE(source->property("dragging").toBool());
  }
}

TEST_F(FileDragSourceTest, ADropBackIntoThisProgramIsNotTaken) {
  if (qgetenv("QT_QPA_PLATFORM") != "xcb") GTEST_SKIP() << "needs the test's own X server (Xvfb)";
  ViewHarness h(QSize(600, 300));
  h.view().move(0, 0);
  h.setContextValue(QStringLiteral("dragPaths"), QStringList{file_});
  // A tile dragged and let go on its own page would otherwise be copied
  // into the folder it came from.
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import Quillon.Ui
Item {
    id: root
    property int drops: 0
    property int hovers: 0
    property int drags: 0
    FileDragSource {
        objectName: "source"
        x: 0; width: 250; height: 300
        paths: dragPaths
        onDraggingChanged: if (dragging) root.drags++
        Rectangle { anchors.fill: parent; color: "teal" }
    }
    FileDropTarget {
        objectName: "target"
        x: 350; width: 250; height: 300
        onFilesDropped: root.drops++
        onHoveringChanged: if (hovering) root.hovers++
        Rectangle { anchors.fill: parent; color: "#eeeeee" }
    }
}
)")) << h.errors().join(QLatin1Char('\n')).toStdString();
  QProcess pointer;
  dragWithPointer(pointer, h.view().mapToGlobal(QPoint(120, 150)), h.view().mapToGlobal(QPoint(470, 150)));
  ASSERT_TRUE(pointer.waitForStarted());
  QQuickItem* source = h.find(QStringLiteral("source"));
  // The drag runs its own loop: seen from here only once it has ended.
  ASSERT_TRUE(h.waitFor([&] {
    return pointer.state() == QProcess::NotRunning && h.root()->property("drags").toInt() == 1 &&
           !source->property("dragging").toBool();
  }));
  EXPECT_EQ(h.root()->property("drops").toInt(), 0);
  EXPECT_EQ(h.root()->property("hovers").toInt(), 0);
  EXPECT_TRUE(QFileInfo(file_).isFile());
}

}  // namespace
}  // namespace ql
