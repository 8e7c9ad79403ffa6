// The start-up's order: the reporter first and awaited, then the
// preferences, then everything that runs on without being awaited.
#include "app/core/session/app_startup.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/myserver/self_server_repository.h"
#include "app/core/own_servers/own_servers.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/own_servers/self_server_wg_controller.h"
#include "app/core/session/paste_helper_launch.h"
#include "app/core/session/startup_autoconnect.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/storage_error.h"
#include "app/core/update/update_recheck_service.h"
#include "tests/app/core/applock/app_lock_fixture.h"
#include "tests/app/core/session/session_fixture.h"
#include "tests/support/qt_print.h"

#include <QFile>

#include <gtest/gtest.h>

#include <clocale>

namespace ql::test {
namespace {

class CountingStarter final : public ProcessStarter {
 public:
  bool startDetached(const QString&, const QStringList& args) override {
    starts.push_back(args);
    return true;
  }
  void start(const QString&, const QStringList& args) override { starts.push_back(args); }
  std::vector<QStringList> starts;
};

class AppStartupTest : public SessionTest {
 protected:
  AppStartupTest() {
    seedSlots({"slot-a"}, "slot-a");
    QFile helper(dir_.filePath("ql_paste_helper"));
    helper.open(QIODevice::WriteOnly);
    helper.write("#!/bin/sh\n");
    helper.close();
    helper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    host_.answerValue(QStringLiteral("getBootVpn"), QStringLiteral("0\n"));
    host_.answerValue(QStringLiteral("getStatus"), QStringLiteral("disconnected"));
    host_.sendOnListen(QStringLiteral("disconnected"));
    ErrorReporter::Options r;
    r.folder = dir_.filePath("log");
    reporter_ = std::make_unique<ErrorReporter>(r);
  }
  ~AppStartupTest() override {
    spinTurns(10);
    startup_.reset();
    reporter_.reset();
  }

  AppStartupOptions startupOptions() {
    AppStartupOptions o;
    o.reporter = reporter_.get();
    o.reporterHost = &channel_;
    o.log = log_;
    o.sweepIndexes = [this]() -> QCoro::Task<void> {
      ++sweeps_;
      co_return;
    };
    // The preferences the fixture seeded, as the start-up opens them.
    o.openPrefs = [this] {
      waitFor(flushTask());
      return std::make_unique<PrefsStore>(dir_.filePath("prefs.json"));
    };
    o.processes = &starter_;
    o.programFolder = dir_.path();
    o.pasteWatchLock = dir_.filePath("watch.lock");
    o.sessionOptions = [this](PrefsStore&) { return sessionOptions(); };
    return o;
  }

  VpnPlatformChannel channel_{host_, host_};
  std::shared_ptr<ErrorLog> log_ = std::make_shared<ErrorLog>();
  std::unique_ptr<ErrorReporter> reporter_;
  CountingStarter starter_;
  int sweeps_ = 0;
  std::unique_ptr<AppStartup> startup_;
};

TEST_F(AppStartupTest, NothingStartsBeforeTheReporterIsInstalledThenAllOfItWithoutWaiting) {
  host_.hold(QStringLiteral("appVersion"));
  startup_ = std::make_unique<AppStartup>(startupOptions());
  QCoro::Task<AppSession*> running = startup_->run();
  spinTurns(20);
  EXPECT_EQ(host_.waiting(QStringLiteral("appVersion")), 1);
  EXPECT_EQ(sweeps_, 0);
  EXPECT_TRUE(starter_.starts.empty());
  EXPECT_EQ(startup_->session(), nullptr);
  EXPECT_EQ(autostart_.ensureStartedCalls, 0);

  host_.release(QStringLiteral("appVersion"),
                HostOutcome::ok(QVariantMap{{"versionName", "2.4.1"}, {"versionCode", 57}}));
  AppSession* s = ql::test::waitFor(std::move(running));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(reporter_->versionText(), "2.4.1+57");
  EXPECT_EQ(sweeps_, 1);
  ASSERT_EQ(starter_.starts.size(), 3u);
  EXPECT_EQ(starter_.starts[0], QStringList{"--register-user"});
  // The session is over the preferences the start-up opened.
  EXPECT_EQ(&s->settings().sharedPreferences(), startup_->prefs());
  EXPECT_EQ(s->core().errorLogHandle(), log_);
  spinTurns(5);
  EXPECT_EQ(autostart_.ensureStartedCalls, 1);
  EXPECT_TRUE(s->updates().updateRecheck().isArmed());
  // The active account does not ask for a connection: not even the boot
  // profile is asked for.
  EXPECT_EQ(host_.count(QStringLiteral("getBootVpn")), 0);
  EXPECT_FALSE(s->vpn().vpnStartupAutoconnectPending().get());
}

TEST_F(AppStartupTest, TheMediaEngineReadsNumbersInTheCLocaleBeforeTheShellShows) {
  // What Qt leaves after making the application object: the user's locale,
  // whose decimal comma the media engine cannot read.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
  AppStartupOptions options = startupOptions();
  options.media.nullAudio = true;
  startup_ = std::make_unique<AppStartup>(std::move(options));
  ASSERT_NE(ql::test::waitFor(startup_->run()), nullptr);
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_TRUE(mediaEngineSetup().nullAudio);
}

TEST_F(AppStartupTest, AnAccountThatAsksForItGetsThePreUiAutoConnect) {
  (void)prefs_->setBool("quilvpn.app.auto_connect_on_launch.v1", true);
  startup_ = std::make_unique<AppStartup>(startupOptions());
  AppSession* s = ql::test::waitFor(startup_->run());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->vpn().vpnStartupAutoconnectPending().get());
  ASSERT_NE(startup_->autoconnect(), nullptr);
  ASSERT_TRUE(spinUntil([&] { return host_.count(QStringLiteral("getBootVpn")) == 1; }));
  // No server chosen: it keeps trying for 139 s on the session's timers.
  for (int i = 0; i < 150 && s->vpn().vpnStartupAutoconnectPending().get(); ++i) {
    waitFor(sleepMs(1));
    spinTurns(5);
    timers_.advance(1000);
  }
  EXPECT_FALSE(s->vpn().vpnStartupAutoconnectPending().get());
  EXPECT_EQ(host_.count(QStringLiteral("appLog")), 8);
}

TEST_F(AppStartupTest, AnOwnServerThatStartsWithTheApplicationIsStartedWithoutWaitingForIt) {
  {
    SelfServerRepository repo(*prefs_, secure_);
    SelfServerParams keys;
    keys.uuid = "8c5f3f7e-2b1d-4f6a-9c3e-5d7a1b2c3d4e";
    keys.privateKey = "private-key";
    keys.publicKey = "public-key";
    waitFor(repo.save(keys));
    (void)repo.setAutostart(true);
  }
  host_.answerValue(QStringLiteral("selfServerStatus"), QStringLiteral("stopped"));
  host_.hold(QStringLiteral("startSelfServer"));
  startup_ = std::make_unique<AppStartup>(startupOptions());
  AppSession* s = ql::test::waitFor(startup_->run());
  ASSERT_NE(s, nullptr);
  // The start-up is over while the helper has not answered the start.
  ASSERT_TRUE(spinUntil([&] { return host_.waiting(QStringLiteral("startSelfServer")) == 1; }));
  EXPECT_EQ(s->ownServers().vless().current().run, SelfServerRunState::starting);
  host_.release(QStringLiteral("startSelfServer"), HostOutcome::ok());
  ASSERT_TRUE(spinUntil([&] { return s->ownServers().vless().current().run == SelfServerRunState::running; }));
  // The WireGuard server's flag is clear: it is only asked nothing.
  EXPECT_EQ(host_.count(QStringLiteral("selfServerWgStatus")), 0);
  EXPECT_EQ(host_.count(QStringLiteral("startSelfServerWg")), 0);
}

// The shell is shown once `run` ends, so the lock's state must be read by
// then: with a PIN the first frame is the lock screen, with a record that
// cannot be read the failure view, never the application.
TEST_F(AppStartupTest, TheLockIsLoadedBeforeTheShellCanShow) {
  const struct {
    const char* record;  // null: none stored
    bool locked;
    bool loadFailed;
  } cases[] = {
      {nullptr, false, false},
      {"pbkdf2", true, false},
      {R"({"salt":"00","hash":"zz"})", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record ? c.record : "no record");
    ql::test::waitFor(secure_.remove("quilcon.app_lock.pin_record.v1"));
    if (c.record != nullptr) {
      secure_.put("quilcon.app_lock.pin_record.v1", std::string(c.record) == "pbkdf2" ? pbkdf2Record() : c.record);
    }
    startup_ = std::make_unique<AppStartup>(startupOptions());
    AppSession* s = ql::test::waitFor(startup_->run());
    ASSERT_NE(s, nullptr);
    const AppLockState& lock = s->appLock().state();
    EXPECT_TRUE(lock.loaded);
    EXPECT_EQ(lock.loadFailed, c.loadFailed);
    EXPECT_EQ(lock.blocksApp(), c.locked);
    spinTurns(10);
    startup_.reset();
  }
}

TEST_F(AppStartupTest, UnreadablePreferencesEndTheStartUpWithTheReasonLogged) {
  AppStartupOptions o = startupOptions();
  o.openPrefs = []() -> std::unique_ptr<PrefsStore> { throw StorageError("cannot read prefs.json"); };
  startup_ = std::make_unique<AppStartup>(std::move(o));
  EXPECT_EQ(ql::test::waitFor(startup_->run()), nullptr);
  ASSERT_EQ(log_->entries().size(), 1u);
  EXPECT_EQ(log_->entries()[0].what, "opening the preferences");
  EXPECT_NE(log_->entries()[0].message.find("cannot read prefs.json"), std::string::npos);
  EXPECT_TRUE(starter_.starts.empty());
  EXPECT_EQ(autostart_.ensureStartedCalls, 0);
}

}  // namespace
}  // namespace ql::test
