// Which slots start with the program, the retry schedule on a hand-moved
// clock, remote access switched on once per run, the account refresh, kicks
// that overlap, and the language of the servers' pages.
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/fileshare/slot_autostart_service.h"
#include "app/core/state/timer_source.h"
#include "tests/app/core/fileshare/controller_fixture.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"

namespace ql {
namespace {

using test::ControllerTest;

class AutostartTest : public ControllerTest {
 protected:
  ~AutostartTest() override {
    test::spinUntil([this] {
      for (auto* c : family_.made()) {
        if (static_cast<FileServerController*>(c)->detachedInFlight() > 0) return false;
      }
      return true;
    });
    test::waitFor(flush());
  }
  Observable<std::string> active_{"a"};
  FileServerControllers family_{[this](const std::string& id) {
                                  auto c = std::make_unique<FileServerController>(id, options());
                                  test::waitFor(c->loadSecrets());
                                  return c;
                                },
                                active_};
};

TEST_F(AutostartTest, StaleMarksAreClearedThenThePlannedSlotsStart) {
  seedSlots({"a", "b", "c"}, "b");
  // An earlier run left every slot marked as running.
  for (const char* id : {"a", "b", "c"}) (void)repo_->setFor(settings::kFsRunning, id, true);
  (void)repo_->setFor(settings::kRemoteAccessAutostart, "c", true);
  for (const char* id : {"a", "b", "c"}) {
    test::waitFor(family_.controller(id).setRoot(folder(QString("root-") + id)));
  }
  SlotAutostartService autostart(family_, *repo_);
  EXPECT_EQ(autostart.plan(), (SlotAutostartService::Plan{{"c"}, {"c", "b"}}));
  test::waitFor(autostart.ensureStarted());
  EXPECT_FALSE(family_.controller("a").state().running);
  EXPECT_FALSE(repo_->getFor(settings::kFsRunning, "a"));
  EXPECT_TRUE(family_.controller("b").state().running);
  EXPECT_TRUE(family_.controller("c").state().running);
  EXPECT_EQ(httpStatus(family_.controller("b").state().boundPort, credentials(family_.controller("b").state())), 200);

  // A kick starts what stopped; the marks are cleared only once per run.
  test::waitFor(family_.controller("b").stop());
  (void)repo_->setFor(settings::kFsRunning, "a", true);
  test::waitFor(autostart.ensureStarted());
  EXPECT_TRUE(family_.controller("b").state().running);
  EXPECT_TRUE(repo_->getFor(settings::kFsRunning, "a"));
}

// Controllers the kick makes read their passwords in the background: the
// plan waits for them, so a syncing slot that is not the active one starts
// with the first kick.
TEST_F(ControllerTest, TheFirstKickWaitsForThePasswordsOfTheControllersItMakes) {
  seedSlots({"a", "b"}, "a");
  (void)repo_->setFor(settings::kFsRoot, "b", folder("root-b"));
  test::waitFor(repo_->writeSecretFor(settings::kFsPass, "b", std::string("pw-b")));
  (void)repo_->setFor(settings::kFsRemoteEnabled, "b", true);
  Observable<std::string> active{"a"};
  FileServerControllers family{
      [this](const std::string& id) { return std::make_unique<FileServerController>(id, options()); }, active};
  {
    SlotAutostartService autostart(family, *repo_);
    test::waitFor(autostart.kick());
    EXPECT_TRUE(family.controller("b").state().running);
  }
  for (const char* id : {"a", "b"}) {
    auto& c = static_cast<FileServerController&>(family.controller(id));
    test::waitFor(c.stop());
    test::spinUntil([&] { return c.detachedInFlight() == 0; });
  }
}

// The service over recording controllers, its timers and clock moved by
// hand, the account service scripted.
class AutostartScheduleTest : public ControllerTest {
 protected:
  ~AutostartScheduleTest() override { service_.reset(); }

  test::FakeFileServerControl& fake(const std::string& id) {
    return static_cast<test::FakeFileServerControl&>(family_.controller(id));
  }
  SlotAutostartService& service() {
    if (!service_) {
      SlotAutostartOptions o;
      o.clock = &clock_;
      o.timers = &timers_;
      o.fetchAccount = [this](std::string slotId) { return fetch(std::move(slotId)); };
      service_ = std::make_unique<SlotAutostartService>(family_, *repo_, std::move(o));
    }
    return *service_;
  }
  QCoro::Task<BillingAccount> fetch(std::string slotId) {
    fetches_.push_back(clock_.nowMs());
    if (fetchDelayMs_ > 0) co_await test::sleepMs(fetchDelayMs_);
    BillingAccount account;
    account.email = QString::fromStdString(slotId + "@example.com");
    for (qint64 n : {7, 12}) account.devices.push_back(BillingAccountDevice{.deviceId = n, .isCurrent = n == 7});
    co_return account;
  }
  // Moves the clock to the retry and lets its kick finish.
  void fireRetry() {
    ASSERT_TRUE(service().retryDelayMs());
    timers_.advance(*service().retryDelayMs());
    test::spinTurns(5);
  }

  ManualClock clock_;
  ManualTimerSource timers_{clock_};
  Observable<std::string> active_{"a"};
  FileServerControllers family_{[](const std::string& id) { return std::make_unique<test::FakeFileServerControl>(id); },
                                active_};
  std::unique_ptr<SlotAutostartService> service_;
  std::vector<qint64> fetches_;
  int fetchDelayMs_ = 0;
};

TEST_F(AutostartScheduleTest, RetriesOnTheBackOffUntilSettledThenEveryMinute) {
  seedSlots({"a"}, "a");
  fake("a").failStart = "no root";
  test::waitFor(service().ensureStarted());
  std::vector<qint64> delays;
  for (int i = 0; i < 9; ++i) {
    delays.push_back(*service().retryDelayMs() / 1000);
    fireRetry();
  }
  EXPECT_EQ(delays, (std::vector<qint64>{2, 3, 5, 8, 13, 20, 30, 30, 30}));
  EXPECT_FALSE(fake("a").state().running);

  // The slot can start now: the next kick starts it, and from then on the
  // check comes every minute.
  fake("a").failStart.reset();
  fireRetry();
  EXPECT_TRUE(fake("a").state().running);
  EXPECT_EQ(service().retryDelayMs(), 60'000);
  fireRetry();
  EXPECT_EQ(service().retryDelayMs(), 60'000);
  // It stops again: the back-off starts from its beginning.
  test::waitFor(fake("a").stop());
  fake("a").failStart = "gone";
  fireRetry();
  EXPECT_EQ(service().retryDelayMs(), 2'000);

  // Accounts were fetched in the first kick and then only in the first kick
  // at least 120 s later (kicks at 0, 2, 5, 10, 18, 31, 51, 81, 111, 141 s).
  ASSERT_GE(fetches_.size(), 2u);
  EXPECT_EQ(fetches_[1] - fetches_[0], 141'000);
  // Each fetched account is applied, and a pass runs with its devices.
  EXPECT_EQ(fake("a").callsOf("applyAccountToFileServer").front().args, (std::vector<std::string>{"a@example.com"}));
  EXPECT_EQ(fake("a").callsOf("syncWithDevices").front().args, (std::vector<std::string>{"d7", "d12", "unforced"}));
}

TEST_F(AutostartScheduleTest, RemoteAccessIsSwitchedOnOncePerRunAndAUsersOffStays) {
  seedSlots({"a", "r"}, "a");
  (void)repo_->setFor(settings::kRemoteAccessAutostart, "r", true);
  test::waitFor(service().ensureStarted());
  EXPECT_TRUE(fake("r").state().running);
  EXPECT_TRUE(fake("r").state().config.remoteEnabled);
  EXPECT_FALSE(fake("a").state().config.remoteEnabled) << "only the autostart slot";
  EXPECT_EQ(service().raised(), (std::set<std::string>{"r"}));
  EXPECT_EQ(service().retryDelayMs(), 60'000);

  // The user switches it off: later kicks leave it off and count it as
  // settled.
  test::waitFor(fake("r").setRemoteEnabled(false, true));
  fireRetry();
  fireRetry();
  EXPECT_FALSE(fake("r").state().config.remoteEnabled);
  EXPECT_EQ(fake("r").callsOf("setRemoteEnabled").size(), 2u);
  EXPECT_EQ(service().retryDelayMs(), 60'000);
}

TEST_F(AutostartScheduleTest, AKickWhileAnotherRunsReturnsAtOnce) {
  seedSlots({"a"}, "a");
  fetchDelayMs_ = 50;
  auto first = service().kick();
  test::waitFor(service().kick());  // the first one waits for the account
  EXPECT_EQ(fetches_.size(), 1u);
  EXPECT_EQ(fake("a").count("start"), 1);
  test::waitFor(std::move(first));
  // Once it is over, a kick runs again (the accounts are not due yet).
  test::waitFor(fake("a").stop());
  test::waitFor(service().kick());
  EXPECT_EQ(fake("a").count("start"), 2);
  EXPECT_EQ(fetches_.size(), 1u);
}

TEST_F(ControllerTest, ThePageLanguageFollowsTheStoredChoiceElseThePlatform) {
  seedSlots({"a"}, "a");
  struct Case {
    std::optional<std::string> stored;
    QString platform;
    std::string lang;
  };
  for (const Case& c : std::vector<Case>{{"en", "ru_RU", "en"},
                                         {"ru", "en_US", "ru"},
                                         {"de", "en_GB", "en"},
                                         {"de", "de_DE", "ru"},
                                         {std::nullopt, "EN", "en"}}) {
    (void)repo_->set(settings::kLocale, c.stored);
    auto o = options();
    o.platformLocale = [p = c.platform] { return p; };
    EXPECT_EQ(make("a", o).effectiveLang(), c.lang) << c.stored.value_or("-") << " " << c.platform.toStdString();
  }
}

}  // namespace
}  // namespace ql
