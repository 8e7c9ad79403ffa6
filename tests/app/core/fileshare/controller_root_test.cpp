// The root folder (defaults, older installs' folders, conflicts between
// slots) and the binding to the slot's account.
#include "app/core/accounts/account_slots.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileindex/folder_root_conflict.h"
#include "tests/app/core/fileshare/controller_fixture.h"

namespace ql {
namespace {

using test::ControllerTest;

TEST_F(ControllerTest, RootsThatOverlapAnotherSlotsRootAreRefused) {
  seedSlots({"a", "b"}, "a");
  FileServerController& a = make("a");
  struct Case {
    std::string otherRoot;
    std::string wanted;
    std::optional<std::string> conflict;
  };
  const std::vector<Case> cases{
      {"/data/Share", "/data/Share/Sub", "/data/Share"},
      {"/data/Share", "/data", "/data/Share"},
      {"/data/Share", "/data/Share", "/data/Share"},
      {"/data/Share", "/data/Share/", "/data/Share"},
      {"/data/Share/", "/data/Share", "/data/Share"},
      {"/data/Share", " /data/Share/Sub/ ", "/data/Share"},
      {"/data/Share", "/data/Share2", std::nullopt},
      {"/data/Share", "/data/share", std::nullopt},  // another folder on Linux
      {"/", "/home/user/files", "/"},
      {"/data/Share", "", std::nullopt},
      {"", "/data/Share", std::nullopt},
      // Other spellings of one folder.
      {"/data/b", "/data/a/../b", "/data/b"},
      {"/data/a/../b/", "/data/b/Sub", "/data/a/../b"},
      {"/data//Share", "/data/Share", "/data//Share"},
      {"/data/./Share", "/data/Share/Sub", "/data/./Share"},
      // A link to another slot's folder, either way round.
      {folder("real"), folder("beside") + "/link", folder("real")},
      {folder("beside") + "/link", folder("real") + "/Sub", folder("beside") + "/link"},
  };
  ASSERT_TRUE(QFile::link(QString::fromStdString(folder("real")), QString::fromStdString(folder("beside") + "/link")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.otherRoot + " vs " + c.wanted);
    (void)repo_->setFor(settings::kFsRoot, "b", c.otherRoot);
    EXPECT_EQ(a.conflictingSlotRoot(c.wanted), c.conflict);
  }
  (void)repo_->setFor(settings::kFsRoot, "b", std::string("/data/Share"));
  try {
    test::waitFor(a.setRoot("/data/Share/Sub"));
    ADD_FAILURE() << "no conflict";
  } catch (const FolderRootConflict& e) {
    EXPECT_EQ(e.otherRoot(), "/data/Share");
  }
  EXPECT_EQ(a.state().config.rootPath, "");
  EXPECT_EQ(repo_->getFor(settings::kFsRoot, "a"), "");
}

TEST_F(ControllerTest, ANewRootWithFilesMarksAnAccountJoin) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  const std::string empty = folder("empty-ish");
  writeFile(empty + "/.hidden");
  writeFile(empty + "/movie.mkv.part");
  test::waitFor(c.setRoot(empty));
  EXPECT_FALSE(repo_->getFor(settings::kFsJoinPending, "a"));
  const std::string full = folder("full");
  writeFile(full + "/photo.jpg");
  test::waitFor(c.setRoot(full + "/"));
  EXPECT_EQ(c.state().config.rootPath, full);
  EXPECT_EQ(repo_->getFor(settings::kFsRoot, "a"), full);
  EXPECT_TRUE(repo_->getFor(settings::kFsJoinPending, "a"));
  (void)prefs_->remove("fs_join_pending");
  test::waitFor(c.setRoot(full + "/"));  // the same folder: no join
  EXPECT_FALSE(repo_->getFor(settings::kFsJoinPending, "a"));
}

TEST_F(ControllerTest, DefaultRootsTakeAnOlderFolderOrMakeANewOne) {
  const QString home = dir_.filePath("home");
  struct Case {
    const char* name;
    std::vector<std::string> slotIds;
    std::string slot;
    std::vector<QString> folders;  // made in the home folder first
    std::string otherRoot;         // the other slot's root, below home
    std::string expectedRoot;      // below home; empty: none
    bool join;
  };
  const std::vector<Case> cases{
      {"older QuilVPN folder with files", {"a"}, "a", {"QuilVPN/doc.txt"}, "", "QuilVPN", true},
      {"older QuillonLink before QuilVPN", {"a"}, "a", {"QuillonLink/x", "QuilVPN/y"}, "", "QuillonLink", true},
      {"older folder, empty", {"a"}, "a", {"QuilVPN/"}, "", "QuilVPN", false},
      {"current folder wins", {"a"}, "a", {"Quillon Link/", "QuilVPN/doc.txt"}, "", "Quillon Link", false},
      {"second slot gets its own", {"a", "3f9a77"}, "3f9a77", {}, "", "Quillon Link 3f9a", false},
      {"older folder of another slot",
       {"a", "3f9a77"},
       "3f9a77",
       {"QuilVPN 3f9a/f"},
       "QuilVPN 3f9a",
       "Quillon Link 3f9a",
       false},
      {"default inside another slot's root", {"a", "3f9a77"}, "3f9a77", {}, ".", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    for (const QString& f : c.folders) {
      QDir().mkpath(home + "/" + f.section('/', 0, 0));
      if (!f.endsWith('/')) writeFile((home + "/" + f).toStdString());
    }
    (void)prefs_->remove("fs_join_pending");
    (void)prefs_->remove("fs_join_pending::a::3f9a77");
    seedSlots(c.slotIds, c.slot);
    const std::string other = c.slot == "a" ? "3f9a77" : "a";
    (void)repo_->setFor(settings::kFsRoot, other,
                        c.otherRoot.empty()
                            ? std::string()
                            : QDir::cleanPath(home + "/" + QString::fromStdString(c.otherRoot)).toStdString());
    (void)repo_->setFor(settings::kFsRoot, c.slot, std::string());
    FileServerController& ctl = make(c.slot);
    test::waitFor(ctl.ensureDefaultRoot());
    const std::string expected =
        c.expectedRoot.empty() ? "" : (home + "/" + QString::fromStdString(c.expectedRoot)).toStdString();
    EXPECT_EQ(ctl.state().config.rootPath, expected);
    EXPECT_EQ(repo_->getFor(settings::kFsRoot, c.slot), expected);
    if (!expected.empty()) {
      EXPECT_TRUE(QFileInfo(QString::fromStdString(expected)).isDir());
    }
    EXPECT_EQ(repo_->getFor(settings::kFsJoinPending, c.slot), c.join);
  }
}

// The file manager's "send to" commands follow the root: set, ensured, and
// at every start; a refused root installs nothing.
TEST_F(ControllerTest, TheShareTargetFollowsTheRoot) {
  seedSlots({"a", "b"}, "a");
  std::vector<std::string> installed;
  FileServerControllerOptions o = options();
  o.installShareTarget = [&installed](const std::string& root) { installed.push_back(root); };
  FileServerController& a = make("a", o);
  const std::string first = folder("first");
  test::waitFor(a.setRoot(first));
  EXPECT_EQ(installed, std::vector<std::string>{first});

  (void)repo_->setFor(settings::kFsRoot, "b", folder("taken"));
  EXPECT_THROW(test::waitFor(a.setRoot(folder("taken") + "/inner")), FolderRootConflict);
  EXPECT_EQ(installed.size(), 1u);

  test::waitFor(a.start());
  test::waitFor(a.stop());
  EXPECT_EQ(installed, (std::vector<std::string>{first, first}));
}

TEST_F(ControllerTest, WithoutHomeOrDocumentsNoRootIsChosenAndTheStartSaysSo) {
  seedSlots({"a"}, "a");
  auto o = options();
  o.homeDir = [] { return QString(); };
  FileServerController& c = make("a", o);
  test::waitFor(c.ensureDefaultRoot());
  EXPECT_EQ(c.state().config.rootPath, "");
  test::waitFor(c.start());
  EXPECT_EQ(c.state().error, FileServerController::kNotConfigured);
  // The documents folder is the second choice.
  o.documentsDir = [this] { return dir_.filePath("docs"); };
  FileServerController& d = make("a", o);
  test::waitFor(d.ensureDefaultRoot());
  EXPECT_EQ(d.state().config.rootPath, dir_.filePath("docs/Quillon Link").toStdString());
}

TEST_F(ControllerTest, BindingAnAccountRestartsTheServerWithTheAccountsPassword) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  test::waitFor(c.setCredentials("someone", "local-pw"));
  test::waitFor(c.setRoot(folder("root")));
  test::waitFor(c.start());
  const int port = c.state().boundPort;
  ASSERT_EQ(httpStatus(port, "someone:local-pw"), 200);

  test::waitFor(c.setAccount({"Ann.Lee@example.test", "account-pw", "d7", "Laptop", "relay2.example.test:8443"}));
  const FileServerState& s = c.state();
  EXPECT_TRUE(s.running);
  EXPECT_EQ(s.config.username, "quilvpn");
  EXPECT_EQ(s.config.password, "account-pw");
  EXPECT_EQ(s.accountLogin, "Ann.Lee@example.test");
  EXPECT_EQ(s.deviceKey, "d7");
  EXPECT_EQ(s.deviceName, "Laptop");
  EXPECT_TRUE(s.accountSynced);
  EXPECT_EQ(s.remoteRelayHost, "relay2.example.test:8443");
  EXPECT_EQ(s.slotIdentity(), "ann.lee/d7");
  EXPECT_EQ(httpStatus(port, "quilvpn:account-pw"), 200);
  EXPECT_EQ(httpStatus(port, "someone:local-pw"), 401);
  // The server answers only requests addressed to this device.
  EXPECT_EQ(httpStatus(port, "quilvpn:account-pw", "/", "GET", {"-H", "X-QuilVPN-Slot-Addr: ann.lee/d7"}), 200);
  EXPECT_EQ(httpStatus(port, "quilvpn:account-pw", "/", "GET", {"-H", "X-QuilVPN-Slot-Addr: ann.lee/d8"}), 404);
  EXPECT_EQ(secure_.entries().at("fs_pass"), "account-pw");
  EXPECT_EQ(repo_->getFor(settings::kFsAccountLogin, "a"), "Ann.Lee@example.test");
  EXPECT_EQ(repo_->getFor(settings::kFsDeviceKey, "a"), "d7");
  EXPECT_EQ(repo_->getFor(settings::kFsPreferredRelay, "a"), "relay2.example.test:8443");
  EXPECT_EQ(AccountSlots(*repo_).listAccountSlots().front().email, "Ann.Lee@example.test");
  ASSERT_NE(c.index(), nullptr);
  EXPECT_EQ(c.index()->deviceKey(), "d7");

  // The same binding again changes nothing; a new device key gets its own
  // index without a restart.
  WebDavServer* server = c.server();
  int published = 0;
  auto sub = c.watch([&](const FileServerState&, const FileServerState&) { ++published; });
  test::waitFor(c.setAccount({"Ann.Lee@example.test", "account-pw", "d7", "Laptop", "relay2.example.test:8443"}));
  EXPECT_EQ(published, 0);
  test::waitFor(c.setAccount({"Ann.Lee@example.test", "account-pw", "d9", "Laptop", ""}));
  EXPECT_EQ(c.server(), server);
  EXPECT_EQ(c.index()->deviceKey(), "d9");
  EXPECT_EQ(httpStatus(port, "quilvpn:account-pw", "/", "GET", {"-H", "X-QuilVPN-Slot-Addr: ann.lee/d9"}), 200);
}

// A first binding attaches the index with a scan of the whole folder; a
// stop (or a stop and start) asked for meanwhile waits for it, and the
// attach never writes into a server that is gone.
TEST_F(ControllerTest, AStopDuringTheFirstBindingsIndexAttachWaitsForIt) {
  seedSlots({"a", "b"}, "a");
  struct Row {
    const char* name;
    const char* slot;
    const char* device;
    bool startAgain;
  };
  for (const Row row : {Row{"stop", "a", "d7", false}, Row{"stop and start", "b", "d8", true}}) {
    SCOPED_TRACE(row.name);
    const std::string root = folder(QStringLiteral("root-") + row.slot);
    for (int i = 0; i < 2000; ++i) writeFile(root + "/f" + std::to_string(i) + ".txt");
    FileServerController& c = make(row.slot);
    test::waitFor(c.setCredentials("quilvpn", "account-pw"));
    test::waitFor(c.setRoot(root));
    test::waitFor(c.start());
    ASSERT_TRUE(c.state().running);
    ASSERT_EQ(c.index(), nullptr);
    auto binding = c.setAccount({std::string(row.slot) + "@example.test", "account-pw", row.device, "PC", ""});
    // The attach has made the new index and scans the folder now.
    ASSERT_TRUE(test::spinUntil([&] { return c.index() != nullptr; }));
    test::waitFor(c.stop());
    if (row.startAgain) test::waitFor(c.start());
    test::waitFor(std::move(binding));
    EXPECT_EQ(c.state().running, row.startAgain);
    if (row.startAgain) {
      ASSERT_NE(c.index(), nullptr);
      EXPECT_EQ(c.index()->deviceKey(), row.device);
    } else {
      EXPECT_EQ(c.server(), nullptr);
      EXPECT_EQ(c.index(), nullptr);
    }
  }
}

TEST_F(ControllerTest, ALoginAnotherSlotOwnsIsRefusedWithANote) {
  seedSlots({"a", "b"}, "a");
  test::waitFor(AccountSlots(*repo_).updateSlotMeta("b", "owner@example.test"));
  FileServerController& c = make("a");
  const FileServerState before = c.state();
  test::waitFor(c.setAccount({"  Owner@Example.test ", "pw", "d1", "PC", ""}));
  EXPECT_EQ(c.state(), before);
  EXPECT_EQ(repo_->getFor(settings::kFsAccountLogin, "a"), "");
  const auto n = notes();
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0],
            "setAccount: слоту a пытались применить личность \"owner@example.test\", которой владеет ДРУГОЙ слот — "
            "отклонено (защита от слияния папок)");
}

BillingAccount accountWith(std::vector<BillingAccountDevice> devices) {
  BillingAccount a;
  a.email = "ann@example.test";
  a.fsDavSecret = "shared-pw";
  for (auto& d : devices) a.devices.push_back(d);
  return a;
}

BillingAccountDevice device(qint64 id, bool current, std::optional<QString> name = std::nullopt) {
  BillingAccountDevice d;
  d.deviceId = id;
  d.isCurrent = current;
  d.name = std::move(name);
  return d;
}

TEST(AccountVerdict, ByWhatTheAccountHolderHas) {
  using V = AsyncValue<std::optional<BillingAccount>>;
  BillingAccount noMail = accountWith({});
  noMail.email.clear();
  struct Case {
    const char* name;
    V value;
    std::optional<AccountVerdict> verdict;
  };
  const std::vector<Case> cases{
      {"loading", V{}, std::nullopt},
      {"failed", V::failed(std::make_exception_ptr(std::runtime_error("offline"))), AccountVerdict::unreachable},
      {"no account", V::ready(std::nullopt), AccountVerdict::disowned},
      {"no e-mail", V::ready(noMail), AccountVerdict::disowned},
      {"devices without this one", V::ready(accountWith({device(3, false)})), AccountVerdict::disowned},
      {"this device listed", V::ready(accountWith({device(3, false), device(5, true)})), AccountVerdict::ok},
      {"no devices at all", V::ready(accountWith({})), AccountVerdict::ok},
  };
  for (const Case& c : cases) EXPECT_EQ(accountVerdictOf(c.value), c.verdict) << c.name;
}

TEST_F(ControllerTest, AnAccountIsAppliedLaterWhenItsFactsDiffer) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  c.applyAccountToFileServer(accountWith({device(3, false), device(12, true, QStringLiteral("  Quillon Link ab12 "))}));
  // Never inline.
  EXPECT_EQ(c.state().deviceKey, "");
  test::spinUntil([&] { return c.state().deviceKey == "d12"; });
  EXPECT_EQ(c.state().deviceKey, "d12");
  EXPECT_EQ(c.state().deviceName, "");  // an automatic name is no name
  EXPECT_EQ(c.state().config.password, "shared-pw");
  EXPECT_EQ(c.state().accountLogin, "ann@example.test");
}

TEST_F(ControllerTest, AnAccountThatNoLongerListsThisDeviceTurnsRemoteAccessOff) {
  seedSlots({"a"}, "a");
  FileServerController& c = make("a");
  test::waitFor(c.setAccount({"ann@example.test", "", "d4", "PC", ""}));
  test::waitFor(c.setRemoteEnabled(true, false));
  (void)repo_->setFor(settings::kRemoteAccessAutostart, "a", true);
  c.syncFileServerFromAccount(AsyncValue<std::optional<BillingAccount>>::ready(accountWith({device(3, false)})));
  test::spinUntil([&] { return c.state().syncInfo.kind == SyncInfoKind::deviceRemovedFromAccount; });
  EXPECT_EQ(c.state().syncInfo.kind, SyncInfoKind::deviceRemovedFromAccount);
  EXPECT_FALSE(c.state().config.remoteEnabled);
  EXPECT_FALSE(repo_->getFor(settings::kRemoteAccessAutostart, "a"));
  EXPECT_EQ(c.state().deviceKey, "d4");  // the binding stays
}

TEST_F(ControllerTest, AnUnreachableAccountMarksADeviceWithoutKeyAsNotRecognised) {
  seedSlots({"a", "b"}, "a");
  FileServerController& a = make("a");
  FileServerController& b = make("b");
  test::waitFor(a.setAccount({"ann@example.test", "", "", "", ""}));
  test::waitFor(b.setAccount({"bob@example.test", "", "d2", "", ""}));
  const auto unreachable =
      AsyncValue<std::optional<BillingAccount>>::failed(std::make_exception_ptr(std::runtime_error("x")));
  a.syncFileServerFromAccount(unreachable);
  b.syncFileServerFromAccount(unreachable);
  test::spinTurns(3);
  EXPECT_EQ(a.state().syncInfo.kind, SyncInfoKind::deviceNotRecognized);
  EXPECT_EQ(b.state().syncInfo.kind, SyncInfoKind::none);
}

}  // namespace
}  // namespace ql
