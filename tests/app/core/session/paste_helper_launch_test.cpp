// Start-up's starts of the paste helper: which, how, with what formats.
#include "app/core/session/paste_helper_launch.h"

#include "app/core/storage/prefs_store.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ql {
namespace {

class RecordingStarter final : public ProcessStarter {
 public:
  struct Start {
    QString program;
    QStringList args;
    bool detached;
  };
  bool startDetached(const QString& program, const QStringList& args) override {
    starts.push_back({program, args, true});
    return true;
  }
  void start(const QString& program, const QStringList& args) override { starts.push_back({program, args, false}); }
  std::vector<Start> starts;
};

class PasteHelperLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override { prefs = std::make_unique<PrefsStore>(dir.filePath("prefs.json")); }
  void installHelper() {
    QFile f(dir.filePath("ql_paste_helper"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexit 2\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QString lock() const { return dir.filePath("watch.lock"); }

  QTemporaryDir dir;
  std::unique_ptr<PrefsStore> prefs;
  RecordingStarter starter;
};

TEST_F(PasteHelperLaunchTest, RegistersConfiguresAndWatchesAsStored) {
  installHelper();
  (void)prefs->setString("quilvpn.app.paste_image_fmt.v1", "png");
  (void)prefs->setString("quilvpn.app.paste_text_fmt.v1", "md");
  EXPECT_EQ(registerPasteHelper(starter, dir.path(), *prefs, lock()), 3);
  const QString program = dir.filePath("ql_paste_helper");
  ASSERT_EQ(starter.starts.size(), 3u);
  EXPECT_EQ(starter.starts[0].program, program);
  EXPECT_EQ(starter.starts[0].args, QStringList{"--register-user"});
  EXPECT_TRUE(starter.starts[0].detached);
  EXPECT_EQ(starter.starts[1].args, (QStringList{"--config", "png", "md"}));
  EXPECT_FALSE(starter.starts[1].detached);
  EXPECT_EQ(starter.starts[2].args, QStringList{"--watch"});
  EXPECT_TRUE(starter.starts[2].detached);
}

TEST_F(PasteHelperLaunchTest, NoWatcherWhenPastingAsFileIsOffOrOneRuns) {
  installHelper();
  (void)prefs->setBool("quilvpn.app.paste_as_file.v1", false);
  EXPECT_EQ(registerPasteHelper(starter, dir.path(), *prefs, lock()), 2);
  (void)prefs->setBool("quilvpn.app.paste_as_file.v1", true);
  // A watcher (this process, still alive) holds the lock.
  QFile l(lock());
  ASSERT_TRUE(l.open(QIODevice::WriteOnly));
  l.write(QByteArray::number(static_cast<qint64>(::getpid())) + "\nql_paste_helper\nhost\n");
  l.close();
  starter.starts.clear();
  EXPECT_EQ(registerPasteHelper(starter, dir.path(), *prefs, lock()), 2);
  // A lock left by a process that is gone does not count.
  ASSERT_TRUE(l.open(QIODevice::WriteOnly | QIODevice::Truncate));
  l.write("2147483646\n");
  l.close();
  starter.starts.clear();
  EXPECT_EQ(registerPasteHelper(starter, dir.path(), *prefs, lock()), 3);
}

TEST_F(PasteHelperLaunchTest, NothingWithoutTheProgram) {
  EXPECT_EQ(registerPasteHelper(starter, dir.path(), *prefs, lock()), 0);
  EXPECT_EQ(registerPasteHelper(starter, QString(), *prefs, lock()), 0);
  EXPECT_TRUE(starter.starts.empty());
}

TEST_F(PasteHelperLaunchTest, OnlyKnownFormatsReachTheCommandLine) {
  struct Case {
    const char* image;
    const char* text;
    const char* wantImage;
    const char* wantText;
  };
  const Case cases[] = {
      {nullptr, nullptr, "jpg", "txt"}, {"jpg", "txt", "jpg", "txt"},  {"png", "md", "png", "md"},
      {"PNG", "MD", "jpg", "txt"},      {"gif", "html", "jpg", "txt"}, {"png --watch", "md;rm -rf", "jpg", "txt"},
      {"", "", "jpg", "txt"},
  };
  for (const Case& c : cases) {
    if (c.image != nullptr) (void)prefs->setString("quilvpn.app.paste_image_fmt.v1", c.image);
    if (c.text != nullptr) (void)prefs->setString("quilvpn.app.paste_text_fmt.v1", c.text);
    const PasteHelperFormats f = pasteHelperFormats(*prefs);
    EXPECT_EQ(f.image, c.wantImage) << (c.image ? c.image : "(absent)");
    EXPECT_EQ(f.text, c.wantText) << (c.text ? c.text : "(absent)");
  }
}

// Stopping the watcher signals only the process its lock records, and only
// while that process runs the paste helper's program: a real process runs a
// copy of `sleep` under the helper's name, another runs `sleep` itself.
TEST_F(PasteHelperLaunchTest, StoppingSignalsOnlyTheRecordedPasteHelper) {
  const QString sleepPath = QStringLiteral("/bin/sleep");
  ASSERT_TRUE(QFile::exists(sleepPath));
  ASSERT_TRUE(QFile::copy(sleepPath, dir.filePath("ql_paste_helper")));
  QFile::setPermissions(dir.filePath("ql_paste_helper"), QFile::ReadOwner | QFile::ExeOwner);
  QProcess helper;
  helper.start(dir.filePath("ql_paste_helper"), {QStringLiteral("30")});
  ASSERT_TRUE(helper.waitForStarted());
  QProcess other;
  other.start(sleepPath, {QStringLiteral("30")});
  ASSERT_TRUE(other.waitForStarted());
  auto writeLock = [&](qint64 pid) {
    QFile l(lock());
    ASSERT_TRUE(l.open(QIODevice::WriteOnly | QIODevice::Truncate));
    l.write(QByteArray::number(pid) + "\nql_paste_helper\nhost\n");
  };

  const struct {
    const char* what;
    qint64 pid;
    bool signalled;
  } cases[] = {
      {"another program under the recorded id", other.processId(), false},
      {"a recorded id whose process is gone", 2147483646, false},
      {"this process", static_cast<qint64>(::getpid()), false},
      {"the watcher", helper.processId(), true},
  };
  for (const auto& c : cases) {
    writeLock(c.pid);
    EXPECT_EQ(stopPasteHelperWatcher(lock()), c.signalled) << c.what;
  }
  EXPECT_FALSE(stopPasteHelperWatcher(dir.filePath("no-such.lock")));
  ASSERT_TRUE(helper.waitForFinished(5000));
  EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);  // ended by the signal
  EXPECT_EQ(other.state(), QProcess::Running);
  other.kill();
  other.waitForFinished();
}

TEST_F(PasteHelperLaunchTest, FormatsAreHandedOnOnlyWhenTheProgramIsThere) {
  PasteHelperPlace place{&starter, dir.path(), lock()};
  (void)prefs->setString("quilvpn.app.paste_image_fmt.v1", "png");
  (void)prefs->setString("quilvpn.app.paste_text_fmt.v1", "exe");
  EXPECT_FALSE(pushPasteHelperFormats(place, *prefs));
  installHelper();
  EXPECT_TRUE(pushPasteHelperFormats(place, *prefs));
  ASSERT_EQ(starter.starts.size(), 1u);
  EXPECT_EQ(starter.starts[0].args, (QStringList{"--config", "png", "txt"}));
  EXPECT_FALSE(starter.starts[0].detached);
  EXPECT_FALSE(pushPasteHelperFormats(PasteHelperPlace{nullptr, dir.path(), lock()}, *prefs));
}

}  // namespace
}  // namespace ql
