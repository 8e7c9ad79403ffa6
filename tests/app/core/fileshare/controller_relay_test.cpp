// The slot's relay list and preferred relay: the account service's list
// stored, the automatic choice once an account is bound (measured by an
// injected ping, drawn by a scripted random), the user's choice, the
// fastest-relay action, and the preference the main agent starts with.
#include "tests/app/core/fileshare/remote_fixture.h"

#include <deque>

namespace ql {
namespace {

using test::ControllerTest;
using test::RemoteControllerTest;

class ScriptedRandom final : public RandomSource {
 public:
  std::uint64_t below(std::uint64_t bound) override {
    bounds.push_back(bound);
    const std::uint64_t d = draws.empty() ? 0 : draws.front();
    if (!draws.empty()) draws.pop_front();
    return d < bound ? d : bound - 1;
  }
  std::deque<std::uint64_t> draws;
  std::vector<std::uint64_t> bounds;
};

// Pings answered from a table (unknown hosts do not answer); every ping and
// upload is recorded.
struct RelayWorld {
  std::map<std::string, std::int64_t> times;
  std::vector<std::string> pinged;
  std::vector<std::string> uploaded;

  static QCoro::Task<std::int64_t> ping(RelayWorld* w, std::string host) {
    w->pinged.push_back(host);
    const auto it = w->times.find(host);
    co_return it == w->times.end() ? kRelayUnreachableMs : it->second;
  }
  static QCoro::Task<void> upload(RelayWorld* w, std::string host) {
    w->uploaded.push_back(host);
    co_return;
  }
};

class RelayChoiceTest : public ControllerTest {
 protected:
  RelayChoiceTest() {
    seedSlots({"slot"}, "slot");
    (void)repo_->set(settings::kFsDefaultRelay, std::string("d0:8443"));
  }
  FileServerControllerOptions relayOptions() {
    FileServerControllerOptions o = options();
    RelayWorld* w = &world_;
    o.remote.pingRelay = [w](std::string host) { return RelayWorld::ping(w, std::move(host)); };
    o.remote.uploadPreferredRelay = [w](std::string host) { return RelayWorld::upload(w, std::move(host)); };
    o.remote.relayRandom = &draws_;
    return o;
  }
  static FsRelay relay(const char* host, const char* region, qint64 weight) {
    return FsRelay{QString::fromUtf8(host), QString::fromUtf8(region), weight};
  }

  RelayWorld world_;
  ScriptedRandom draws_;
};

// The built-in relay setting is a list: a new state shows its first entry,
// never the whole text as one host.
TEST_F(ControllerTest, TheFirstRelayShownIsTheFirstDefaultEntry) {
  (void)repo_->set(settings::kFsDefaultRelay, std::string(" a.example:8443 , b.example:8443"));
  FileServerController& c = make("slot");
  EXPECT_EQ(c.state().remoteRelayHost, "a.example:8443");
}

TEST_F(RelayChoiceTest, TheAccountListIsStoredAndARelayChosenOnceAnAccountIsBound) {
  FileServerController& c = make("slot", relayOptions());
  world_.times = {{"r1:8443", 100}, {"r2:8443", 150}};
  draws_.draws = {7};
  test::waitFor(c.setFsRelays({relay(" r1:8443 ", "ru", 5), relay("r2:8443", " ", 0), relay("  ", "x", 3),
                               relay("bad/path", "", 1), relay("r1:8443", "eu", 7)}));
  EXPECT_EQ(repo_->get(settings::kFsRelayHosts), "r1:8443,r2:8443,bad/path,r1:8443");
  EXPECT_EQ(repo_->get(settings::kFsRelayRegions), R"({"r1:8443":"eu","r2:8443":"","bad/path":""})");
  EXPECT_EQ(repo_->get(settings::kFsRelayWeights), R"({"r1:8443":7,"r2:8443":0,"bad/path":1})");
  // An endpoint that is no "host" or "host:port" is never used.
  EXPECT_EQ(c.relayHosts(), (std::vector<std::string>{"d0:8443", "r1:8443", "r2:8443"}));
  // No account applied in this run yet: nothing measured.
  EXPECT_TRUE(world_.pinged.empty());
  EXPECT_EQ(c.preferredRelayHost(), "");

  test::waitFor(c.setAccount({"gina@example.com", "", "d1", "", ""}));
  std::sort(world_.pinged.begin(), world_.pinged.end());
  EXPECT_EQ(world_.pinged, (std::vector<std::string>{"d0:8443", "r1:8443", "r2:8443"}));
  // 100 and 150 ms are equally near; weights 7 and 0 (counted as 1), the
  // draw 7 of 8 falls on the second.
  EXPECT_EQ(draws_.bounds, std::vector<std::uint64_t>{8});
  EXPECT_EQ(c.preferredRelayHost(), "r2:8443");
  EXPECT_EQ(c.state().remoteRelayHost, "r2:8443");
  EXPECT_EQ(world_.uploaded, std::vector<std::string>{"r2:8443"});

  // A stored preference blocks every later automatic choice.
  world_.pinged.clear();
  test::waitFor(c.setFsRelays({relay("r1:8443", "", 1), relay("r3:8443", "", 1)}));
  EXPECT_TRUE(world_.pinged.empty());
  EXPECT_EQ(c.preferredRelayHost(), "r2:8443");
}

TEST_F(RelayChoiceTest, NothingIsChosenWithOnlyTheDefaultRelayOrWhenNoneAnswers) {
  FileServerController& c = make("slot", relayOptions());
  test::waitFor(c.setAccount({"gina@example.com", "", "d1", "", ""}));
  test::waitFor(c.setFsRelays({relay("d0:8443", "", 1)}));
  EXPECT_TRUE(world_.pinged.empty());
  test::waitFor(c.setFsRelays({relay("r1:8443", "", 1)}));
  EXPECT_EQ(world_.pinged.size(), 2u);
  EXPECT_EQ(c.preferredRelayHost(), "");
  EXPECT_TRUE(world_.uploaded.empty());
}

TEST_F(RelayChoiceTest, RussianRelaysComeFirstOnADeviceInRussia) {
  const struct {
    const char* locale;
    std::vector<std::string> order;
  } cases[] = {
      {"ru_RU", {"r2:8443", "d0:8443", "r1:8443"}},
      {"en_US", {"d0:8443", "r1:8443", "r2:8443"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.locale);
    FileServerControllerOptions o = relayOptions();
    o.platformLocale = [locale = QString::fromUtf8(k.locale)] { return locale; };
    FileServerController& c = make("slot", o);
    test::waitFor(c.setFsRelays({relay("r1:8443", "eu", 1), relay("r2:8443", "ru", 1)}));
    EXPECT_EQ(c.relayHosts(), k.order);
  }
}

TEST_F(RelayChoiceTest, TheUsersChoiceAndTheFastestRelay) {
  FileServerController& c = make("slot", relayOptions());
  test::waitFor(c.setFsRelays({relay("r1:8443", "", 1), relay("r2:8443", "", 1)}));
  test::waitFor(c.selectRelay("elsewhere:8443"));
  EXPECT_EQ(c.preferredRelayHost(), "");
  test::waitFor(c.selectRelay(" r2:8443 "));
  EXPECT_EQ(c.preferredRelayHost(), "r2:8443");
  EXPECT_EQ(c.state().remoteRelayHost, "r2:8443");

  // Every relay silent: the first of the list.
  EXPECT_EQ(test::waitFor(c.detectFastestRelay()), "d0:8443");
  EXPECT_EQ(c.preferredRelayHost(), "d0:8443");
  world_.times = {{"r1:8443", 40}, {"r2:8443", 300}};
  EXPECT_EQ(test::waitFor(c.detectFastestRelay()), "r1:8443");
  EXPECT_EQ(c.preferredRelayHost(), "r1:8443");
  // The action reports nothing itself: the relay picker tells the service.
  EXPECT_TRUE(world_.uploaded.empty());
}

// The preference the main agent starts with: dropped when the account's
// list no longer holds it, put first when there is no account list.
TEST_F(RemoteControllerTest, AStalePreferenceIsDroppedOnlyWhenTheAccountListLacksIt) {
  // The stand-in is the only relay that answers.
  const std::string standIn = relay_->endpoint().toStdString();
  struct Case {
    const char* name;
    std::string defaults;
    std::string accountList;
    std::string preferred;
    std::string preferredAfter;
  };
  const Case cases[] = {
      {"the account list lacks it", standIn, "127.0.0.1:1", "127.0.0.1:2", ""},
      {"no account list: tried first", "127.0.0.1:1", "", standIn, standIn},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    (void)repo_->set(settings::kFsDefaultRelay, k.defaults);
    (void)repo_->set(settings::kFsRelayHosts, k.accountList);
    controllers_.clear();
    FileServerControllerOptions o = remoteOptions();
    // No relay answers a measurement, so no automatic choice replaces the
    // agent while the case looks at it.
    o.remote.pingRelay = [](std::string) -> QCoro::Task<std::int64_t> { co_return kRelayUnreachableMs; };
    FileServerController& c = makeBound(o);
    (void)repo_->setFor(settings::kFsPreferredRelay, "slot", k.preferred);
    test::waitFor(c.setRemoteEnabled(true, true));
    test::waitFor(c.start());
    EXPECT_EQ(c.preferredRelayHost(), k.preferredAfter);
    ASSERT_TRUE(test::spinUntil([&] { return relayHas("gina", "d1") && c.mainAgent()->connected(); }));
    EXPECT_EQ(c.mainAgent()->currentRelay().toStdString(), standIn);
    test::waitFor(c.stop());
    ASSERT_TRUE(test::spinUntil([&] { return !relayHas("gina", "d1"); }));
  }
}

}  // namespace
}  // namespace ql
