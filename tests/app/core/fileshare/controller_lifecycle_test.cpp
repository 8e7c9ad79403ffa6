// Starting and stopping slot servers for real on 127.0.0.1, reached by curl.
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/webdav_server.h"
#include "tests/app/core/fileshare/controller_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace ql {
namespace {

using test::ControllerTest;

bool listening(int port) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
  return s.waitForConnected(2000);
}

TEST_F(ControllerTest, ANewSlotStartsWithDefaultsAndAGeneratedPasswordAndCode) {
  seedSlots({"first", "second"}, "first");
  FileServerController& c = make("second");
  const FileServerState& s = c.state();
  EXPECT_EQ(s.config.rootPath, "");
  EXPECT_EQ(s.config.username, "quilvpn");
  EXPECT_EQ(s.config.port, basePort_ + 1);
  EXPECT_FALSE(s.config.remoteEnabled);
  EXPECT_EQ(s.config.remoteAutoOffMinutes, 0);
  EXPECT_FALSE(s.config.readOnly);
  EXPECT_TRUE(s.syncEnabled);
  EXPECT_FALSE(s.running);
  const std::string alphabet = FileServerController::kPasswordAlphabet;
  ASSERT_EQ(s.config.password.size(), 8u);
  ASSERT_EQ(s.remoteCode.size(), 6u);
  for (char ch : s.config.password + s.remoteCode) EXPECT_NE(alphabet.find(ch), std::string::npos) << ch;
  // The code is stored at once; the password with the next change.
  EXPECT_EQ(prefs_->getString("fs_remote_code::a::second"), s.remoteCode);
  EXPECT_EQ(secure_.entries().count("fs_pass::a::second"), 0u);
  test::waitFor(c.setPort(basePort_ + 5));
  EXPECT_EQ(secure_.entries().at("fs_pass::a::second"), s.config.password);
  EXPECT_EQ(prefs_->getInt("fs_port::a::second"), basePort_ + 5);
}

TEST_F(ControllerTest, StoredCodesAndPasswordsAreKeptOnlyWhenUsable) {
  seedSlots({"a", "b"}, "a");
  (void)prefs_->setString("fs_remote_code", "abcde");  // too short: replaced
  (void)prefs_->setString("fs_remote_code::a::b", "kept-code");
  secure_.put("fs_pass::a::b", "stored-pw");
  FileServerController& a = make("a");
  FileServerController& b = make("b");
  EXPECT_EQ(a.state().remoteCode.size(), 6u);
  EXPECT_NE(a.state().remoteCode, "abcde");
  EXPECT_EQ(prefs_->getString("fs_remote_code"), a.state().remoteCode);
  EXPECT_EQ(b.state().remoteCode, "kept-code");
  EXPECT_EQ(b.state().config.password, "stored-pw");
}

TEST_F(ControllerTest, AnUnreadablePasswordIsNeverReplacedByANewOne) {
  seedSlots({"a"}, "a");
  secure_.put("fs_pass", "stored-pw");
  secure_.setFailing(true);
  controllers_.push_back(std::make_unique<FileServerController>("a", options()));
  FileServerController& c = *controllers_.back();
  EXPECT_ANY_THROW(test::waitFor(c.loadSecrets()));
  EXPECT_ANY_THROW(test::waitFor(c.setRoot(folder("root"))));
  EXPECT_EQ(secure_.entries().at("fs_pass"), "stored-pw");
  test::waitFor(c.start());
  EXPECT_FALSE(c.state().running);
  EXPECT_TRUE(c.state().error->starts_with(FileServerController::kStartFailed)) << *c.state().error;
  secure_.setFailing(false);
  test::waitFor(c.setRoot(folder("root")));
  test::waitFor(c.start());
  EXPECT_TRUE(c.state().running);
  EXPECT_EQ(c.state().config.password, "stored-pw");
}

TEST_F(ControllerTest, TwoSlotsServeTheirOwnFoldersOnTheirOwnPortsWithTheirOwnCredentials) {
  seedSlots({"first", "second"}, "first");
  interfaces_.Set({{"eth0", true, false, true, {{"192.168.1.5", 24}}}, {"lo", true, true, false, {{"127.0.0.1", 8}}}});
  FileServerController& a = make("first");
  FileServerController& b = make("second");
  test::waitFor(a.setRoot(folder("a")));
  test::waitFor(b.setRoot(folder("b")));
  writeFile(dir_.filePath("a/only-a.txt").toStdString());
  test::waitFor(a.start());
  test::waitFor(b.start());
  ASSERT_TRUE(a.state().running) << a.state().error.value_or("");
  ASSERT_TRUE(b.state().running) << b.state().error.value_or("");
  const int pa = a.state().boundPort;
  const int pb = b.state().boundPort;
  EXPECT_EQ(pa, basePort_);
  EXPECT_NE(pa, pb);
  EXPECT_EQ(a.state().lanUrls, (std::vector<std::string>{"http://192.168.1.5:" + std::to_string(pa)}));
  EXPECT_NE(a.state().config.password, b.state().config.password);

  EXPECT_EQ(httpStatus(pa, credentials(a.state()), "/only-a.txt"), 200);
  EXPECT_EQ(httpStatus(pb, credentials(b.state()), "/only-a.txt"), 404);
  EXPECT_EQ(httpStatus(pb, credentials(b.state()), "/"), 200);
  EXPECT_EQ(httpStatus(pa, credentials(b.state()), "/"), 401);
  EXPECT_EQ(httpStatus(pb, credentials(a.state()), "/"), 401);
  EXPECT_EQ(httpStatus(pa, "", "/"), 401);
  EXPECT_EQ(repo_->getFor(settings::kFsRunning, "first"), true);
  EXPECT_EQ(repo_->getFor(settings::kFsRunning, "second"), true);

  test::waitFor(a.stop());
  EXPECT_FALSE(a.state().running);
  EXPECT_TRUE(a.state().lanUrls.empty());
  EXPECT_FALSE(listening(pa));
  EXPECT_EQ(repo_->getFor(settings::kFsRunning, "first"), false);
  EXPECT_EQ(httpStatus(pb, credentials(b.state()), "/"), 200);
}

TEST_F(ControllerTest, StartsThatCannotHappenSayWhyAndListenNowhere) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  test::waitFor(c.start());
  EXPECT_FALSE(c.state().running);
  EXPECT_EQ(c.state().error, FileServerController::kNotConfigured);

  const std::string root = folder("gone");
  test::waitFor(c.setRoot(root));
  QDir(QString::fromStdString(root)).removeRecursively();
  test::waitFor(c.start());
  EXPECT_FALSE(c.state().running);
  EXPECT_EQ(c.state().error, std::string(FileServerController::kFolderMissing) + root);
  EXPECT_EQ(c.server(), nullptr);
  EXPECT_FALSE(listening(basePort_));
}

TEST_F(ControllerTest, APortInUseMovesTheServerOnAndTheNextStartTriesThatPort) {
  seedSlots({"a"}, "a");
  QTcpServer busy;
  ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, static_cast<quint16>(basePort_)));
  FileServerController& c = make("a");
  test::waitFor(c.setRoot(folder("root")));
  test::waitFor(c.start());
  ASSERT_TRUE(c.state().running) << c.state().error.value_or("");
  const int bound = c.state().boundPort;
  EXPECT_GT(bound, basePort_);
  EXPECT_EQ(c.state().config.port, bound);
  EXPECT_EQ(repo_->getFor(settings::kFsPort, "a"), bound);
  EXPECT_EQ(httpStatus(bound, credentials(c.state())), 200);
}

TEST_F(ControllerTest, AStartThatFailsLateLeavesNothingListeningAndTheNextStartWorks) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  test::waitFor(c.setRoot(folder("root")));
  test::waitFor(flush());
  // The preferences can no longer be written (their folder became a file):
  // the start fails after the server has bound its port, when it records
  // that it runs.
  QDir(dir_.filePath("prefs")).removeRecursively();
  writeFile(dir_.filePath("prefs").toStdString(), "not a folder");
  test::waitFor(c.start());
  EXPECT_FALSE(c.state().running);
  ASSERT_TRUE(c.state().error.has_value());
  EXPECT_TRUE(c.state().error->starts_with(FileServerController::kStartFailed)) << *c.state().error;
  EXPECT_EQ(c.server(), nullptr);
  EXPECT_FALSE(listening(basePort_));

  QFile::remove(dir_.filePath("prefs"));
  QDir().mkpath(dir_.filePath("prefs"));
  test::waitFor(c.start());
  EXPECT_TRUE(c.state().running) << c.state().error.value_or("");
  EXPECT_FALSE(c.state().error.has_value());
  EXPECT_EQ(httpStatus(c.state().boundPort, credentials(c.state())), 200);
}

TEST_F(ControllerTest, StartsAndStopsRunInTheOrderTheyWereAskedFor) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  test::waitFor(c.setRoot(folder("root")));
  std::vector<bool> seen;
  auto sub = c.watch([&](const FileServerState& o, const FileServerState& n) {
    if (o.running != n.running) seen.push_back(n.running);
  });
  // Both queued before either ran: start, then stop.
  auto first = c.toggle();
  auto second = c.toggle();
  test::waitFor(std::move(first));
  test::waitFor(std::move(second));
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));
  // A second start finds the server and does nothing.
  test::waitFor(c.start());
  WebDavServer* server = c.server();
  test::waitFor(c.start());
  EXPECT_EQ(c.server(), server);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST_F(ControllerTest, ReadOnlyAppliesAtOnceWithoutARestartAndAnUnchangedValueWritesNothing) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  test::waitFor(c.setRoot(folder("root")));
  (void)prefs_->remove("fs_read_only");
  test::waitFor(c.setReadOnly(false));
  EXPECT_FALSE(prefs_->contains("fs_read_only"));
  test::waitFor(c.start());
  const int port = c.state().boundPort;
  const std::string auth = credentials(c.state());
  EXPECT_EQ(httpStatus(port, auth, "/one.txt", "PUT", {"--data-binary", "1"}), 201);
  WebDavServer* server = c.server();
  test::waitFor(c.setReadOnly(true));
  EXPECT_EQ(c.server(), server);
  EXPECT_EQ(httpStatus(port, auth, "/two.txt", "PUT", {"--data-binary", "2"}), 403);
  EXPECT_EQ(prefs_->getBool("fs_read_only"), true);
}

TEST_F(ControllerTest, NewCredentialsAndANewPortRestartARunningServer) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  test::waitFor(c.setRoot(folder("root")));
  test::waitFor(c.start());
  const std::string old = credentials(c.state());
  test::waitFor(c.setCredentials("alice", "s3cret-pw"));
  EXPECT_TRUE(c.state().running);
  EXPECT_EQ(httpStatus(c.state().boundPort, "alice:s3cret-pw"), 200);
  EXPECT_EQ(httpStatus(c.state().boundPort, old), 401);
  EXPECT_EQ(secure_.entries().at("fs_pass"), "s3cret-pw");
  const int newPort = test::freeLoopbackPort();
  test::waitFor(c.setPort(newPort));
  EXPECT_EQ(c.state().boundPort, newPort);
  EXPECT_EQ(httpStatus(newPort, "alice:s3cret-pw"), 200);
  test::waitFor(c.regeneratePassword());
  EXPECT_NE(c.state().config.password, "s3cret-pw");
  EXPECT_EQ(httpStatus(newPort, credentials(c.state())), 200);
  EXPECT_EQ(httpStatus(newPort, "alice:s3cret-pw"), 401);
}

TEST_F(ControllerTest, TheOneTimeMoveToTheIndexSeedsDeletionsOfThisSlotOnly) {
  seedSlots({"a", "b"}, "a");
  (void)prefs_->setString("fs_device_key", "d4");
  const std::string root = folder("root");
  writeFile(root + "/kept.txt");
  (void)prefs_->setStringList("fs_sync_manifest_peer1", {"kept.txt", "gone.txt"});
  (void)prefs_->setStringList("fs_sync_manifest_peer2", {"also-gone.txt"});
  (void)prefs_->setStringList("fs_sync_manifest_peer1::a::b", {"other-slot.txt"});
  FileServerController& c = make("a");
  test::waitFor(c.setRoot(root));
  test::waitFor(c.start());
  ASSERT_TRUE(c.state().running) << c.state().error.value_or("");
  auto index = c.index();
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->deviceKey(), "d4");
  ASSERT_NE(index->find("gone.txt"), nullptr);
  EXPECT_TRUE(index->find("gone.txt")->deleted);
  EXPECT_TRUE(index->find("also-gone.txt")->deleted);
  EXPECT_FALSE(index->find("kept.txt")->deleted);
  EXPECT_EQ(index->find("other-slot.txt"), nullptr);
  EXPECT_EQ(repo_->getFor(settings::kFsIndexMigrated, "a"), true);

  test::waitFor(c.stop());
  (void)prefs_->setStringList("fs_sync_manifest_peer3", {"later.txt"});
  test::waitFor(c.start());
  EXPECT_EQ(c.index()->find("later.txt"), nullptr);
}

TEST_F(ControllerTest, ResettingTheSyncIndexEmptiesItAndRestartsTheServer) {
  seedSlots({"a"}, "a");
  (void)prefs_->setString("fs_device_key", "d4");
  (void)prefs_->setBool("fs_index_migrated", true);
  (void)prefs_->setInt("fs_sync_lver_d9", 5);
  (void)prefs_->setInt("fs_sync_rver_d9", 6);
  const std::string root = folder("root");
  writeFile(root + "/f.txt");
  FileServerController& c = make("a");
  test::waitFor(c.setRoot(root));
  test::waitFor(c.start());
  test::waitFor(c.index()->scan());
  ASSERT_NE(c.index()->find("f.txt"), nullptr);
  test::waitFor(c.resetSyncIndex());
  EXPECT_TRUE(c.state().running);
  EXPECT_EQ(c.index()->find("f.txt"), nullptr);
  EXPECT_FALSE(prefs_->contains("fs_sync_lver_d9"));
  EXPECT_TRUE(prefs_->contains("fs_sync_rver_d9"));
}

}  // namespace
}  // namespace ql
