/*
 * Runs the VPN controller's connect, disconnect, reapply, boot and switch operations against a
 * scripted host, then checks which calls reached the host and what was stored. Simple cases await
 * the operation; timing cases start it as a coroutine that reports into an Outcome, hold back a
 * host answer or the server offer, and move the clock by hand. Expected configurations come from
 * the same payload builder, fed with the inputs the controller should have derived. Table tests
 * reuse one fixture for all rows, so each row must clear recorded calls, stored results and the
 * controller itself before it acts.
 */
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/vpn_control/start_payload.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "controller_fixture.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>

namespace ql::test {
namespace {

// The start request as the host received it; the key set must be exactly
// the seven keys of "startVpn".
struct StartMap {
  QString config, splitMode, engine, ownerSlot, homeLanProbe;
  QStringList splitPackages, dnsServers;
};

// QVariantMap returns its keys sorted, so the expected list has to be in alphabetical order too. A
// missing or an extra key fails the check, but reading continues and a missing value comes back
// empty.
StartMap readStart(const QVariantMap& args) {
  const QStringList keys{"config", "dnsServers", "engine", "homeLanProbe", "ownerSlot", "splitMode", "splitPackages"};
  EXPECT_EQ(args.keys(), keys);
  // Aggregate initialization goes by position: the values must follow the field order of StartMap,
  // with the five strings first and then the two lists.
  return {args.value("config").toString(),        args.value("splitMode").toString(),
          args.value("engine").toString(),        args.value("ownerSlot").toString(),
          args.value("homeLanProbe").toString(),  args.value("splitPackages").toStringList(),
          args.value("dnsServers").toStringList()};
}

// A coroutine the test can leave running while it moves the clock.
struct Outcome {
  // Set last, on success and on failure alike, so error may be read once this is true.
  bool done = false;
  // Null means that the operation ended without an exception.
  std::exception_ptr error;
};
// The task starts running at the call and goes on after the caller drops it, so controller and out
// must stay alive until done is set. The options are taken by value because the coroutine outlives
// the caller's expression. Exceptions are stored here, since nobody awaits the dropped task.
QCoro::Task<void> runConnect(VpnController* controller, ConnectOptions options, Outcome* out) {
  try {
    co_await controller->connect(std::move(options));
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}
// Works like runConnect, with the same lifetime demands on both pointers.
QCoro::Task<void> runDisconnect(VpnController* controller, Outcome* out) {
  try {
    co_await controller->disconnect();
  } catch (...) {
    out->error = std::current_exception();
  }
  out->done = true;
}

// Rethrows the stored exception to test its type, so classes derived from Error match as well. No
// exception, or one of another type, gives false. Each instance has a plain function signature and
// can be put into the case tables.
template <typename Error>
bool failedWith(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const Error&) {
    return true;
  } catch (...) {
  }
  return false;
}
// Has the same signature as failedWith, so a table row can expect success in the same column.
bool succeeded(const std::exception_ptr& error) { return !error; }

// a: Russian; h and b share one address (b, VLESS, outranks h, Hysteria2);
// w: a WireGuard file the user imported (never chosen automatically).
std::vector<Server> fleet() {
  // h stands before b while b ranks higher, so the result tells the two ways of choosing apart: a
  // ranked choice gives b, plain list order gives h.
  return {vless("a"), hysteria2("h", "shared.example"), vless("b", "shared.example"), wireGuard("w")};
}

// Adds the fleet, its groups and the expected configuration to the controller fixture.
class ConnectTest : public ControllerTest {
 protected:
  ConnectTest() {
    (void)prefs_->setString("quilvpn.routing.ru_route_target.v1", "__direct__");
    // h and b share this address and therefore this delay, so measurement cannot separate them and
    // protocol rank decides.
    measurer_.table["shared.example"] = 30;
  }

  // Keeps a out of the foreign choice and puts b and h into different groups, so that a group
  // restriction leaves exactly one of them.
  void markFleet() {
    auto& routing = container().settings().routingSettings();
    wait(routing.addRuServerId("a"));
    wait(routing.setServerGroup("b", "G1"));
    wait(routing.setServerGroup("h", "G2"));
  }

  // An automatic connect that stays with its choice: the account service's
  // server list is awaited on a gate the test opens (or never opens).
  GatedOfferInputs& startResolvingConnect(Outcome& out) {
    // The gate is put in place before the controller is asked for, so that its choice waits on the
    // gated list.
    GatedOfferInputs& offers = gateOffers();
    storeServers(fleet());
    markFleet();
    choose("__auto_foreign__");
    runConnect(&controller(), {}, &out);
    // Returning only after the list was asked for guarantees that the connect is suspended in its
    // choice. Tests can then move the clock or start a second operation at a known point.
    EXPECT_TRUE(spinUntil([&] { return offers.asked > 0; }));
    return offers;
  }

  // The configuration the host must receive for these choices.
  std::string expectedConfig(const std::vector<Server>& servers, std::optional<std::string> chosen, bool isDirect,
                             std::vector<std::string> pool, std::vector<std::string> alt) {
    // The comparison shows that the controller derived these inputs; it says nothing about whether
    // the builder's output is right, as both sides use the same builder.
    StartPayloadInputs in;
    in.servers = servers;
    in.chosenId = std::move(chosen);
    in.isDirect = isDirect;
    in.autoPoolIds = std::move(pool);
    in.altProbeIds = std::move(alt);
    // Matches the route target the constructor stored; changing one without the other breaks each
    // configuration comparison.
    in.ruDirect = true;
    // Read from the live settings, so the expectation follows whatever lists the container
    // currently holds.
    in.ruDomains = container().settings().ruDomains().value();
    in.forceTunnelEntries = container().settings().forceTunnel().value();
    return buildStartPayload(in).config;
  }
};

// One row of the table: the choice and optional group go in; the chosen server, pool, alternatives
// and remembered result are expected out. Pool and alternatives are given in the order in which
// they are expected.
struct ConnectCase {
  const char* name;
  std::optional<std::string> choice;
  std::optional<std::string> restrictGroup;
  std::optional<std::string> chosen;
  bool isDirect;
  std::vector<std::string> pool;
  std::vector<std::string> alt;
  std::optional<std::string> lastAuto;  // the stored last automatic result
};

// For the automatic row, a drops out as Russian and w as imported, which leaves b and h. b ranks
// first, so it is chosen, the pool is {b, h} and h remains as the alternative. G1 leaves b alone,
// G2 leaves h alone. Fixed, direct and missing choices have no pool and record no automatic
// result.
TEST_F(ConnectTest, StartRequestForEachKindOfChoice) {
  const std::vector<ConnectCase> cases{
      {"direct", "__direct__", std::nullopt, std::nullopt, true, {}, {}, std::nullopt},
      {"no choice", std::nullopt, std::nullopt, std::nullopt, false, {}, {}, std::nullopt},
      {"fixed server", "a", std::nullopt, "a", false, {}, {}, std::nullopt},
      {"fixed server ignores a restricting group", "a", "G2", "a", false, {}, {}, std::nullopt},
      {"automatic", "__auto_foreign__", std::nullopt, "b", false, {"b", "h"}, {"h"}, "b"},
      {"group", "__group__:G1", std::nullopt, "b", false, {"b"}, {}, "b"},
      {"automatic restricted to a group", "__auto_foreign__", "G2", "h", false, {"h"}, {}, "h"},
  };
  storeServers(fleet());
  markFleet();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.clearCalls();
    // Without this, the result stored by one row would still be there for the next and could hide
    // a connect that failed to write its own.
    wait(container().settings().routingSettings().setLastAutoResolvedId(std::nullopt));
    // Drops the result held in memory as well; the next controller() call provides a new
    // controller.
    controller_.reset();
    choose(c.choice);
    ConnectOptions options;
    options.restrictGroup = c.restrictGroup;
    wait(controller().connect(options));

    ASSERT_EQ(starts().size(), 1u);
    const StartMap start = readStart(starts()[0].args);
    EXPECT_EQ(start.config.toStdString(), expectedConfig(fleet(), c.chosen, c.isDirect, c.pool, c.alt));
    EXPECT_EQ(start.splitMode, "none");
    EXPECT_EQ(start.splitPackages, QStringList{});
    EXPECT_EQ(start.dnsServers, QStringList{});
    EXPECT_EQ(start.engine, "singbox");
    EXPECT_EQ(start.ownerSlot, "slot-a");
    EXPECT_EQ(start.homeLanProbe, "");
    // A connect with no tunnel running asks for permission first and sends no stop.
    EXPECT_EQ(tunnelCalls(), (std::vector<QString>{"prepare", "startVpn"}));
    EXPECT_EQ(controller().altProbeIds(), c.alt);
    EXPECT_EQ(controller().lastAutoId(), c.lastAuto);
    // The stored result may be written after the connect has returned, so the loop gets time to
    // finish it. The spin's own result is ignored because the next line reports the actual value.
    spinUntil([&] { return container().settings().routingSettings().getLastAutoResolvedId() == c.lastAuto; });
    EXPECT_EQ(container().settings().routingSettings().getLastAutoResolvedId(), c.lastAuto);
    EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getVpnOwnerSlot(), "slot-a");
    EXPECT_FALSE(container().settings().routingSettings().getManualStop());
    EXPECT_EQ(stored(std::string(settings::kSelfServerActiveLan.key)), "\"\"");
    EXPECT_FALSE(controller().reconnectSuppressed());
  }
}

// Both connects are blocked and logged, and both leave the other slot's ownership in place. They
// differ only in how they end: the user's connect throws and names the owner, while the automatic
// one returns quietly.
TEST_F(ConnectTest, AnotherSlotsTunnelStopsAutomaticAndUserConnects) {
  storeServers(fleet());
  choose("__auto_foreign__");
  wait(AccountSlots(container().settings().settingsStore()).setVpnOwnerSlot("slot-b"));
  hostReports("connected", VpnState::connected);
  for (const bool user : {false, true}) {
    SCOPED_TRACE(user ? "user connect" : "automatic reconnect");
    // The log count below is checked per pass, so the line from the first pass has to go.
    host_.clearCalls();
    ConnectOptions options;
    options.userInitiated = user;
    if (user) {
      try {
        wait(controller().connect(options));
        ADD_FAILURE() << "the connect went through";
      } catch (const VpnOwnedByOtherAccount& e) {
        EXPECT_EQ(e.ownerSlot, "slot-b");
        EXPECT_STREQ(e.what(), "VPN is already connected under another account");
      }
    } else {
      EXPECT_NO_THROW(wait(controller().connect(options)));
    }
    // The log call may reach the host after the connect has ended, so it is waited for before
    // being counted.
    spinUntil([&] { return host_.count("appLog") > 0; });
    ASSERT_EQ(host_.count("appLog"), 1);
    const QVariantMap line = host_.callsOf("appLog")[0].args;
    EXPECT_EQ(line.value("tag").toString(), "VpnGuard");
    EXPECT_EQ(line.value("msg").toString(),
              QStringLiteral("блок connect: tunnelUp=true(st=VpnState.connected) owner=slot-b active=slot-a "
                             "userInitiated=") +
                  (user ? "true" : "false"));
    EXPECT_EQ(host_.count("prepare"), 0);
    EXPECT_EQ(host_.count("startVpn"), 0);
    EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getVpnOwnerSlot(), "slot-b");
  }
}

// When the running tunnel belongs to the active slot, connecting again sends a new start over it,
// with no stop in between.
TEST_F(ConnectTest, TheActiveSlotsOwnTunnelIsRetargetedWithoutAStop) {
  storeServers(fleet());
  choose("a");
  wait(AccountSlots(container().settings().settingsStore()).setVpnOwnerSlot("slot-a"));
  hostReports("connected", VpnState::connected);
  wait(controller().connect());
  EXPECT_EQ(host_.count("stopVpn"), 0);
  EXPECT_EQ(host_.count("startVpn"), 1);
}

TEST_F(ConnectTest, RefusedPreparationWritesNothing) {
  storeServers(fleet());
  choose("a");
  // An explicit false and an empty answer are both treated as a refusal.
  for (const HostOutcome& answer : {HostOutcome::ok(false), HostOutcome::ok(QVariant())}) {
    host_.answer("prepare", answer);
    EXPECT_THROW(wait(controller().connect()), VpnPermissionDenied);
  }
  // Ownership is recorded only after the permission was granted, so a refusal leaves no owner
  // behind. The raw key is checked too, which rules out an empty value having been written.
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getVpnOwnerSlot(), std::nullopt);
  EXPECT_EQ(stored("quilvpn.accounts.vpn_owner.v1"), "absent");
  EXPECT_EQ(host_.count("startVpn"), 0);
  // A connect that goes through turns this false, as the table test shows; a refused one must
  // leave it true.
  EXPECT_TRUE(controller().reconnectSuppressed());

  // A failing host call itself reaches the caller unchanged.
  host_.answer("prepare", HostOutcome::error("HELPER", QStringLiteral("no service")));
  EXPECT_THROW(wait(controller().connect()), PlatformError);
}

// a is Russian and w is never chosen automatically, so nothing is left for the foreign choice.
// Ownership is recorded before the server is chosen and is not taken back when the choice fails.
TEST_F(ConnectTest, NoServerInScopeAfterOwnershipWasRecorded) {
  storeServers({vless("a"), wireGuard("w")});
  wait(container().settings().routingSettings().addRuServerId("a"));
  // An old result is planted so the test can see the failed choice clear it, both in memory and in
  // storage.
  wait(container().settings().routingSettings().setLastAutoResolvedId("a"));
  choose("__auto_foreign__");
  EXPECT_THROW(wait(controller().connect()), VpnNoServersInScope);
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getVpnOwnerSlot(), "slot-a");
  EXPECT_FALSE(container().settings().routingSettings().getManualStop());
  EXPECT_EQ(controller().lastAutoId(), std::nullopt);
  spinUntil([&] { return !container().settings().routingSettings().getLastAutoResolvedId(); });
  EXPECT_EQ(container().settings().routingSettings().getLastAutoResolvedId(), std::nullopt);
  EXPECT_EQ(host_.count("startVpn"), 0);
}

// The host's error code must survive the way up unchanged, so that a caller can tell a start
// failure from others.
TEST_F(ConnectTest, AFailingStartReachesTheCaller) {
  storeServers(fleet());
  choose("a");
  host_.answer("startVpn", HostOutcome::error("START", QStringLiteral("engine refused")));
  try {
    wait(controller().connect());
    ADD_FAILURE() << "no failure";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code, "START");
  }
}

// The order of the two resolvers counts in this comparison; in the choice table, where the mode is
// not set, the list is empty.
TEST_F(ConnectTest, AdGuardDnsSendsBothResolvers) {
  storeServers(fleet());
  choose("a");
  wait(container().settings().adBlockMode().set(AdBlockMode::adguardDns));
  wait(controller().connect());
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(readStart(starts()[0].args).dnsServers, (QStringList{"94.140.14.14", "94.140.15.15"}));
}

TEST_F(ConnectTest, RulesAndSplitSettingsReachTheRequestAndOneBrokenRuleIsSkipped) {
  storeServers(fleet());
  choose("a");
  // These packages come first in the request, ahead of those contributed by rules.
  wait(container().settings().settingsStore().setSplitTunnel({true, SplitTunnelMode::exclude, {"game.exe"}}));
  // One stored rule cannot be decoded; the others still count.
  (void)prefs_->setString("quilvpn.routing.rules.v1",
                          R"([{"packageName":"bank.exe","uid":1,"target":"direct","serverId":null},)"
                          R"({"packageName":"bad.exe","uid":"x","target":"direct","serverId":null},)"
                          R"({"packageName":"ads.exe","uid":2,"target":"block","serverId":null}])");
  wait(controller().connect());
  ASSERT_EQ(starts().size(), 1u);
  const StartMap start = readStart(starts()[0].args);
  EXPECT_EQ(start.splitMode, "exclude");
  // bank.exe joins the excluded programs through its direct rule. ads.exe is a block rule and is
  // not split off, and bad.exe is dropped because its uid is a string instead of a number.
  EXPECT_EQ(start.splitPackages, (QStringList{"game.exe", "bank.exe"}));
  // The undecodable rule must not vanish silently: skipping it leaves an entry in the error log.
  EXPECT_FALSE(container().core().errorLog().entries().empty());
}

// The automatic choice is given six seconds; an account service that never
// answers must not hold the connect, which then takes the first eligible
// server in list order. The late result is dropped.
TEST_F(ConnectTest, AResolverThatNeverFinishesIsCutOffAfterSixSeconds) {
  Outcome outcome;
  GatedOfferInputs& offers = startResolvingConnect(outcome);
  // One millisecond short of the limit. The extra turns give a connect that is cut off too early
  // the chance to show itself.
  timers_.advance(5999);
  spinTurns(20);
  EXPECT_FALSE(outcome.done);
  EXPECT_EQ(host_.count("startVpn"), 0);

  // Reaches 6000 ms exactly, which already counts as expired.
  timers_.advance(1);
  ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
  EXPECT_FALSE(outcome.error);
  ASSERT_EQ(starts().size(), 1u);
  // h is the first foreign server in list order; the choice itself would
  // have taken b.
  EXPECT_EQ(readStart(starts()[0].args).config.toStdString(), expectedConfig(fleet(), "h", false, {"h", "b"}, {"b"}));
  EXPECT_EQ(controller().lastAutoId(), "h");

  // The late list would now allow the regular choice of b. Neither the remembered server nor the
  // number of starts may change.
  offers.open();
  spinTurns(50);
  EXPECT_EQ(controller().lastAutoId(), "h");
  EXPECT_EQ(host_.count("startVpn"), 1);
}

// A later connect supersedes one still waiting for its server; only the
// later one's start reaches the host.
TEST_F(ConnectTest, ALaterConnectSupersedesOneStillResolving) {
  Outcome first;
  startResolvingConnect(first);

  // A fixed choice needs no server list, so the second connect can finish while the first is still
  // waiting at the gate.
  choose("a");
  Outcome second;
  runConnect(&controller(), {}, &second);
  ASSERT_TRUE(spinUntil([&] { return second.done; }));
  EXPECT_FALSE(second.error);

  // Lets the first connect run into its time limit. Being superseded is not an error: it ends
  // normally but sends no start.
  timers_.advance(6000);
  ASSERT_TRUE(spinUntil([&] { return first.done; }));
  EXPECT_FALSE(first.error);
  ASSERT_EQ(starts().size(), 1u);
  EXPECT_EQ(readStart(starts()[0].args).config.toStdString(), expectedConfig(fleet(), "a", false, {}, {}));
}

// Two starts never race: a second start waits until the host answered the
// first, and a disconnect made meanwhile is sent after it.
TEST_F(ConnectTest, StartsAndStopsReachTheHostOneAtATimeInOrder) {
  storeServers(fleet());
  choose("a");
  // With the host's answer held back, the first start stays in flight for as long as the test
  // needs.
  host_.hold("startVpn");
  Outcome first;
  runConnect(&controller(), {}, &first);
  ASSERT_TRUE(spinUntil([&] { return host_.waiting("startVpn") == 1; }));

  Outcome second;
  runConnect(&controller(), {}, &second);
  // Gives the second connect time to send its start; both counts staying at 1 shows that it is
  // queued instead.
  spinTurns(30);
  EXPECT_EQ(host_.waiting("startVpn"), 1);
  EXPECT_EQ(host_.count("startVpn"), 1);

  host_.release("startVpn", HostOutcome::ok());
  // One waiting start was also the state before the release, so first.done is needed to know that
  // the waiting one now belongs to the second connect.
  ASSERT_TRUE(spinUntil([&] { return host_.waiting("startVpn") == 1 && first.done; }));
  EXPECT_EQ(host_.count("startVpn"), 2);
  host_.release("startVpn", HostOutcome::ok());
  ASSERT_TRUE(spinUntil([&] { return second.done; }));
}

TEST_F(ConnectTest, ADisconnectSupersedesAPendingConnect) {
  Outcome connecting;
  startResolvingConnect(connecting);
  wait(controller().disconnect());
  // Past its time limit the connect would have a server to start with; the disconnect made in the
  // meantime must still keep it from sending anything.
  timers_.advance(6000);
  ASSERT_TRUE(spinUntil([&] { return connecting.done; }));
  EXPECT_EQ(host_.count("startVpn"), 0);
  EXPECT_EQ(host_.count("stopVpn"), 1);
  EXPECT_TRUE(controller().userDisconnected());
  // The pending connect had already got past recording its owner, so the disconnect has to clear
  // that entry.
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getVpnOwnerSlot(), std::nullopt);
}

// A connect that ends before it would send anything leaves an earlier
// connect going: the earlier one still sends its start.
TEST_F(ConnectTest, AConnectThatFailsEarlyDoesNotCancelOneStillResolving) {
  // The second connect must fail before it supersedes anything, either at the permission or for
  // lack of a server.
  struct Case {
    const char* name;
    std::function<void()> arrange;  // before the second connect
    bool (*secondEnds)(const std::exception_ptr&);
  };
  const std::vector<Case> cases{
      {"refused at prepare", [&] { host_.answer("prepare", HostOutcome::ok(false)); }, failedWith<VpnPermissionDenied>},
      {"no server in scope", [&] { choose("__group__:Nobody"); }, failedWith<VpnNoServersInScope>},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.clearCalls();
    // The previous row may have left a refusing answer, and the first connect has to get past its
    // permission check.
    host_.answer("prepare", HostOutcome::ok(true));
    Outcome first;
    GatedOfferInputs& offers = startResolvingConnect(first);
    // Runs only once the first connect is suspended, so the changed answer or choice affects the
    // second connect alone.
    c.arrange();
    Outcome second;
    runConnect(&controller(), {}, &second);
    // The second one ends by itself or waits for the service's list too.
    ASSERT_TRUE(spinUntil([&] { return second.done || offers.asked > 1; }));
    timers_.advance(6000);
    ASSERT_TRUE(spinUntil([&] { return first.done && second.done; }));
    EXPECT_TRUE(c.secondEnds(second.error));
    EXPECT_FALSE(first.error);
    // An EXPECT with a guard below it, so that a failing row still reaches the cleanup at the end
    // of the loop.
    EXPECT_EQ(starts().size(), 1u);
    if (!starts().empty()) {
      // In the second row the stored choice is already "__group__:Nobody" at this point. The first
      // connect still starts h, so it keeps the choice it began with.
      EXPECT_EQ(readStart(starts()[0].args).config.toStdString(),
                expectedConfig(fleet(), "h", false, {"h", "b"}, {"b"}));
    }
    // Opens the gate and lets the waiting coroutines finish before the controller and the gated
    // inputs they use are dropped. The controller goes first because its choice reads those
    // inputs.
    offers.open();
    spinTurns(20);
    controller_.reset();
    gated_.reset();
  }
}

// A disconnect that a later connect overtakes (while that connect still
// waits for the permission) stops the tunnel all the same: only a newer
// start that reached the host makes its stop unnecessary. What the connect
// does afterwards is its own outcome.
TEST_F(ConnectTest, AnOvertakenDisconnectStillStopsTheTunnel) {
  // Each row gives the new choice and the permission answer, then the exact host calls in order,
  // how the connect ends and who owns the tunnel afterwards.
  struct Case {
    const char* name;
    std::optional<std::string> choice;
    HostOutcome prepare;
    const char* calls;
    bool (*connectEnds)(const std::exception_ptr&);
    // A refused connect never records an owner, so the disconnect's clearing stands. One that
    // finds no server has already recorded slot-a by then.
    std::optional<std::string> owner;
  };
  const std::vector<Case> cases{
      {"the connect succeeds", "a", HostOutcome::ok(true), "prepare stopVpn startVpn", succeeded, "slot-a"},
      {"the connect is refused at prepare", "a", HostOutcome::ok(false), "prepare stopVpn",
       failedWith<VpnPermissionDenied>, std::nullopt},
      {"the connect finds no server", "__group__:Nobody", HostOutcome::ok(true), "prepare stopVpn",
       failedWith<VpnNoServersInScope>, "slot-a"},
  };
  storeServers(fleet());
  markFleet();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller_.reset();
    choose("a");
    // Sets up the running tunnel that the disconnect is to stop; its host calls are cleared below
    // so that only the overlapping pair is compared.
    wait(controller().connect());
    hostReports("connected", VpnState::connected);
    choose(c.choice);
    host_.clearCalls();
    // Keeps the connect waiting for its permission, which is the moment at which the disconnect
    // has to finish.
    host_.hold("prepare");

    Outcome disconnecting;
    runDisconnect(&controller(), &disconnecting);
    Outcome connecting;
    runConnect(&controller(), {}, &connecting);
    // The disconnect must complete while the permission is still held, so it may not wait for the
    // connect.
    ASSERT_TRUE(spinUntil([&] { return disconnecting.done; }));
    EXPECT_FALSE(disconnecting.error);
    // Holding ends first, so later calls are answered directly; the release then answers the one
    // call already waiting, and its result confirms that there was one.
    host_.unhold("prepare");
    ASSERT_TRUE(host_.release("prepare", c.prepare));
    ASSERT_TRUE(spinUntil([&] { return connecting.done; }));
    EXPECT_TRUE(c.connectEnds(connecting.error));
    const std::vector<QString> calls = tunnelCalls();
    // "prepare" comes first although the disconnect was started first: the connect overtakes it
    // before the stop is sent.
    EXPECT_EQ(QStringList(calls.begin(), calls.end()).join(' ').toStdString(), c.calls);
    EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getVpnOwnerSlot(), c.owner);
    // The next row begins with an ordinary connect, which needs the permission granted again.
    host_.answer("prepare", HostOutcome::ok(true));
  }
}

// A user's stop is kept both in the controller and in the settings, and it releases the ownership.
TEST_F(ConnectTest, DisconnectRecordsTheUsersStop) {
  storeServers(fleet());
  choose("a");
  wait(controller().connect());
  EXPECT_FALSE(controller().userDisconnected());
  wait(controller().disconnect());
  EXPECT_TRUE(controller().userDisconnected());
  EXPECT_TRUE(controller().reconnectSuppressed());
  EXPECT_TRUE(container().settings().routingSettings().getManualStop());
  EXPECT_EQ(AccountSlots(container().settings().settingsStore()).getVpnOwnerSlot(), std::nullopt);
  EXPECT_EQ(host_.calls().back().method, "stopVpn");

  host_.answer("stopVpn", HostOutcome::error("HELPER"));
  // Unlike in reapplyIfActive(), a failing stop is reported to the caller here.
  EXPECT_THROW(wait(controller().disconnect()), PlatformError);
}

// With no tunnel running, a reapply does nothing at all.
TEST_F(ConnectTest, ReapplyRestartsOnlyARunningTunnelAndRunsOneAtATime) {
  storeServers(fleet());
  choose("a");
  wait(controller().reapplyIfActive());
  EXPECT_EQ(host_.count("stopVpn"), 0);
  EXPECT_EQ(host_.count("startVpn"), 0);

  hostReports("connected", VpnState::connected);
  host_.clearCalls();
  host_.answer("stopVpn", HostOutcome::error("HELPER"));  // ignored here
  auto first = controller().reapplyIfActive();
  // Called while the first task is still held, so the two overlap. Each must complete its stop and
  // start before the other begins, even though every stop fails.
  auto second = controller().reapplyIfActive();
  wait(std::move(first));
  wait(std::move(second));
  std::vector<QString> methods;
  for (const auto& call : host_.calls()) {
    // Other calls such as "prepare" are left out, since only the order of stops and starts matters
    // here.
    if (call.method == "stopVpn" || call.method == "startVpn") methods.push_back(call.method);
  }
  EXPECT_EQ(methods, (std::vector<QString>{"stopVpn", "startVpn", "stopVpn", "startVpn"}));
}

// Enabling looks at the host's reported status and the owner: another slot's tunnel is refused
// before anything is sent, an own running tunnel is left as it is, and without a tunnel a connect
// comes first.
TEST_F(ConnectTest, BootProfile) {
  storeServers(fleet());
  choose("a");
  // Another slot's running tunnel.
  host_.answerValue("getStatus", QStringLiteral("connected"));
  wait(AccountSlots(container().settings().settingsStore()).setVpnOwnerSlot("slot-b"));
  EXPECT_THROW(wait(controller().setBootVpnEnabled(true)), VpnOwnedByOtherAccount);
  EXPECT_EQ(host_.count("setBootVpn"), 0);

  // The active slot's own tunnel keeps running unchanged.
  wait(AccountSlots(container().settings().settingsStore()).setVpnOwnerSlot("slot-a"));
  wait(controller().setBootVpnEnabled(true));
  EXPECT_EQ(host_.count("startVpn"), 0);
  ASSERT_EQ(host_.count("setBootVpn"), 1);
  EXPECT_EQ(host_.callsOf("setBootVpn")[0].args.value("enabled"), QVariant(true));

  // No tunnel: connect first.
  host_.answerValue("getStatus", QStringLiteral("disconnected"));
  wait(controller().setBootVpnEnabled(true));
  // The calls are not cleared in this test, so this is the first start of all; the same count
  // after disabling shows that turning it off starts nothing.
  EXPECT_EQ(host_.count("startVpn"), 1);
  wait(controller().setBootVpnEnabled(false));
  EXPECT_EQ(host_.callsOf("setBootVpn").back().args.value("enabled"), QVariant(false));
  EXPECT_EQ(host_.count("startVpn"), 1);
}

// A switch is turned down with false, not with an exception, for a fixed choice, for an unknown
// server and for the server already in use.
TEST_F(ConnectTest, SwitchMovesOnlyARunningAutomaticChoice) {
  storeServers(fleet());
  markFleet();
  choose("a");
  EXPECT_FALSE(wait(controller().switchToServer("b")));
  choose("__auto_foreign__");
  EXPECT_FALSE(wait(controller().switchToServer("nope")));
  wait(controller().connect());
  ASSERT_EQ(controller().lastAutoId(), "b");
  EXPECT_FALSE(wait(controller().switchToServer("b")));  // already in use

  // Drops the calls of the connect above, so the counts cover the switch alone: one stop followed
  // by one start.
  host_.clearCalls();
  EXPECT_TRUE(wait(controller().switchToServer("h")));
  EXPECT_EQ(host_.count("stopVpn"), 1);
  ASSERT_EQ(starts().size(), 1u);
  // The switch avoids nothing; the automatic choice runs afresh and records
  // its own result.
  EXPECT_EQ(controller().autoAttempt(), 1);
}

}  // namespace
}  // namespace ql::test

namespace ql::test {
namespace {

// Two own servers used as internet exits that both exist and include the
// chosen one form the pool even for a fixed choice; the home LAN of the
// chosen own server is recorded for the self-hosted side and keeps the
// home-network clients inside the tunnel.
TEST_F(ConnectTest, OwnServersAsExitsAndTheHomeLan) {
  // Only x1 and x2 are own servers; far is stored as well but must stay out of the pool.
  storeServers({vless("x1"), vless("x2"), vless("far")});
  (void)prefs_->setStringList("quilvpn.selfserver.my_server_ids.v1", {"x1", "x2"});
  (void)prefs_->setStringList("quilvpn.selfserver.internet_route_ids.v1", {"x2", "gone", "x1"});
  (void)prefs_->setStringList("quilvpn.selfserver.lan_subnets.v1", {"x1=10.9.0.0/24"});
  wait(container().settings().settingsStore().setSplitTunnel({true, SplitTunnelMode::include, {"app.exe"}}));
  choose("x1");
  wait(controller().connect());
  ASSERT_EQ(starts().size(), 1u);
  const StartMap start = readStart(starts()[0].args);
  StartPayloadInputs in;
  in.servers = {vless("x1"), vless("x2"), vless("far")};
  in.chosenId = "x1";
  // The pool follows the order of the stored exit list, x2 before x1, and "gone" falls out because
  // no such server is stored.
  in.autoPoolIds = {"x2", "x1"};
  in.ruDirect = true;
  in.ruDomains = container().settings().ruDomains().value();
  in.forceTunnelEntries = container().settings().forceTunnel().value();
  in.ownServerIds = {"x1", "x2"};
  in.homeLanSubnets = {{"x1", "10.9.0.0/24"}};
  EXPECT_EQ(start.config.toStdString(), buildStartPayload(in).config);
  EXPECT_EQ(start.splitMode, "include");
  // In include mode only listed programs use the tunnel, so the two home-network clients are added
  // after the user's own entry.
  EXPECT_EQ(start.splitPackages, (QStringList{"app.exe", "ru.quilchat.quilssh", "ru.quilchat.quillon"}));
  // The value is stored as JSON, hence the quotes inside the expected text.
  EXPECT_EQ(stored(std::string(settings::kSelfServerActiveLan.key)), "\"10.9.0.0/24\"");
}

}  // namespace
}  // namespace ql::test
