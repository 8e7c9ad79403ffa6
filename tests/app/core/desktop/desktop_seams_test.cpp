// The system opener's command line and the share seam's file-manager call
// and its fallback.
#include "app/core/desktop/share_sheet.h"
#include "app/core/desktop/system_opener.h"
#include "tests/fakes/fake_desktop/fake_desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

TEST(SystemOpener, RunsXdgOpenWithTheFileUriAsItsOneArgument) {
  struct Case {
    QString path;
    const char* argument;
  };
  const Case cases[] = {
      {"/home/u/Shared/a b.pdf", "file:///home/u/Shared/a%20b.pdf"},
      // Names that a shell or an option parser would take for something else
      // stay one URI argument.
      {"/tmp/-rf", "file:///tmp/-rf"},
      {"/tmp/$(reboot); x.txt", "file:///tmp/$(reboot);%20x.txt"},
      {"/tmp/#1?.png", "file:///tmp/%231%3F.png"},
      {"/tmp/Отчёт.txt", "file:///tmp/%D0%9E%D1%82%D1%87%D1%91%D1%82.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    RecordingProcessStarter starter;
    XdgSystemOpener opener(starter);
    EXPECT_TRUE(opener.openPath(c.path));
    ASSERT_EQ(starter.starts.size(), 1u);
    EXPECT_EQ(starter.starts[0].program, QStringLiteral("xdg-open"));
    EXPECT_EQ(starter.starts[0].args, QStringList{QString::fromUtf8(c.argument)});
    EXPECT_TRUE(starter.starts[0].detached);
  }
}

TEST(SystemOpener, MakesRelativePathsAbsoluteAndRefusesEmptyOnes) {
  RecordingProcessStarter starter;
  XdgSystemOpener opener(starter);
  EXPECT_FALSE(opener.openPath(QString()));
  EXPECT_TRUE(starter.starts.empty());
  EXPECT_TRUE(opener.openPath(QStringLiteral("notes.txt")));
  ASSERT_EQ(starter.starts.size(), 1u);
  EXPECT_EQ(starter.starts[0].args.at(0), QUrl::fromLocalFile(QDir::current().filePath("notes.txt")).toString());
  starter.detachedResult = false;
  EXPECT_FALSE(opener.openPath(QStringLiteral("/tmp/x")));
}

TEST(ShareSheet, OpensTheFilesFolderWhenNoFileManagerAnswers) {
  RecordingSystemOpener opener;
  // A bus name nobody owns: the call fails (or there is no bus at all).
  FileManagerShareSheet share(opener, QStringLiteral("link.quillon.test.NoFileManager"));
  QSignalSpy handled(&share, &FileManagerShareSheet::handled);
  share.shareFile(QStringLiteral("/home/u/Shared/photos/cat.jpg"));
  if (handled.isEmpty()) ASSERT_TRUE(handled.wait(10000));
  EXPECT_FALSE(handled.at(0).at(0).toBool());
  EXPECT_EQ(opener.opened, QStringList{"/home/u/Shared/photos"});
}

// Stands in for a file manager on the session bus.
class FileManagerStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

 public:
  QStringList shown;

 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    Q_UNUSED(startupId);
    shown << uris;
  }
};

TEST(ShareSheet, ShowsTheFileSelectedInTheFileManager) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
  const QString name = QStringLiteral("link.quillon.test.FileManager%1").arg(QCoreApplication::applicationPid());
  FileManagerStandIn manager;
  ASSERT_TRUE(
      bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(name));
  RecordingSystemOpener opener;
  FileManagerShareSheet share(opener, name);
  QSignalSpy handled(&share, &FileManagerShareSheet::handled);
  share.shareFile(QStringLiteral("/home/u/Shared/a b.jpg"));
  ASSERT_TRUE(handled.wait(10000));
  EXPECT_TRUE(handled.at(0).at(0).toBool());
  EXPECT_EQ(manager.shown, QStringList{"file:///home/u/Shared/a%20b.jpg"});
  EXPECT_TRUE(opener.opened.isEmpty());
  bus.unregisterService(name);
  bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

}  // namespace
}  // namespace ql::test

#include "desktop_seams_test.moc"
