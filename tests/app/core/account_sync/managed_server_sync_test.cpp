#include "app/core/models/server_parsers.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/routing_settings.h"
#include "tests/app/core/account_sync/account_sync_fixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

namespace ql {
namespace {

using Json = nlohmann::ordered_json;

std::set<std::string> asSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

Server vless(const std::string& id, const std::string& name, const std::string& address) {
  return Server::vless({.id = id, .name = name, .address = address, .port = 443, .uuid = "u-" + id});
}

class ManagedServerSyncTest : public test::AccountSyncTest {
 protected:
  void run() { ql::test::waitFor(sync().syncManagedServers()); }
  void select(std::optional<std::string> id) {
    ql::test::waitFor(session().settings().defaultServerId().set(std::move(id)));
  }
  std::optional<std::string> selection() { return session().settings().routingSettings().getDefaultServerId(); }
  RoutingSettings& routing() { return session().settings().routingSettings(); }
  std::map<std::string, std::string> groups() { return routing().getServerGroups(); }
};

// Three runs against the stand-in service, the first right after this
// device registered: what is taken, what is kept, what is provisioned and
// how often, what is withdrawn, and how often the list is written.
TEST_F(ManagedServerSyncTest, ThreeRunsAgainstTheService) {
  // Stored before: a server the service now offers as TUIC, one whose entry
  // comes without a configuration, and the user's own.
  seedServers({vless("managed-3", "Old", "192.0.2.3"), vless("managed-4", "Kept", "192.0.2.4"),
               vless("mine", "Mine", "192.0.2.99")});
  for (const char* id : {"managed-3", "managed-4"}) {
    ql::test::waitFor(session().settings().managedServerIds().add(id));
  }
  store().servers = Json::parse(R"([
    {"id": 1, "name": "Amsterdam", "kind": "config", "region": "nl", "is_foreign": true, "group": "Europe",
     "is_whitelist": true,
     "config": "vless://11111111-2222-3333-4444-555555555555@192.0.2.10:443?security=reality#Amsterdam"},
    {"id": 2, "name": "Moscow", "kind": "config_ru", "region": "ru", "config": "trojan://secret@198.51.100.7:443#M"},
    {"id": 3, "name": "Tuic", "kind": "config", "is_foreign": true,
     "config": "tuic://11111111-2222-3333-4444-555555555555:pw@192.0.2.30:443#Tuic"},
    {"id": 4, "name": "Kept", "kind": "config", "config": "   "},
    {"id": 5, "name": "Personal WG", "kind": "wg_provision", "per_device": true, "is_foreign": true, "group": "WG"},
    {"id": 6, "name": "Proxy", "kind": "config", "is_proxy": true, "config": "trojan://pw@198.51.100.9:443#P"},
    {"id": 7, "name": "Home node", "kind": "config", "per_device": true, "config": ""},
    {"id": 8, "name": "Not for apps", "kind": "wg_provision", "config": "trojan://pw@198.51.100.8:443#X"}
  ])");

  // ---- Run 1, as the first frame does it: registration, then the sync.
  ql::test::waitFor(registration().maybeRegisterDevice());
  std::vector<std::string> afterRegistration = storedIds();
  ASSERT_EQ(afterRegistration.size(), 4u);
  const std::string registered = afterRegistration.back();
  EXPECT_EQ(storedServer(registered)->name(), "Amsterdam Server");
  EXPECT_EQ(selection(), "__auto_foreign__");

  int writes = secure_.writeCount();
  run();
  EXPECT_EQ(secure_.writeCount(), writes + 1) << "the list is written once per run";
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"managed-4", "mine", registered, "managed-1", "managed-2",
                                                   "managed-5", "managed-6"}));
  EXPECT_TRUE(storedServer("managed-5")->is<WireGuardServer>());
  EXPECT_EQ(storedServer("managed-5")->name(), "Personal WG");
  EXPECT_EQ(asSet(routing().getManagedServerIds()),
            (std::set<std::string>{"managed-1", "managed-2", "managed-4", "managed-5", "managed-6", registered}));
  EXPECT_EQ(asSet(routing().getWhitelistServerIds()), std::set<std::string>{"managed-1"});
  EXPECT_EQ(asSet(routing().getProxyServerIds()), std::set<std::string>{"managed-6"});
  EXPECT_EQ(asSet(routing().getRuServerIds()), std::set<std::string>{"managed-2"});
  EXPECT_EQ(asSet(routing().getNonForeignServerIds()), (std::set<std::string>{"managed-4", "managed-6", "managed-7"}));
  EXPECT_EQ(groups(),
            (std::map<std::string, std::string>{{"managed-1", "Europe"}, {"managed-5", "WG"}, {registered, "WG"}}));
  EXPECT_EQ(store().provisions, (std::map<std::pair<QString, qint64>, int>{{{"slot-a", 5}, 1}}));

  // ---- Run 2, a new home screen: the same list changes nothing and
  // provisions nothing again; the user now picks the per-device node.
  EXPECT_EQ(registration().registerAttempted(), false);
  ql::test::waitFor(registration().maybeRegisterDevice());
  EXPECT_EQ(requestsTo("POST", "/app/devices"), 1) << "registered once per installation";
  const std::vector<Server> before = storedServers();
  writes = secure_.writeCount();
  run();
  EXPECT_EQ(secure_.writeCount(), writes);
  EXPECT_EQ(storedServers(), before);
  EXPECT_EQ(store().provisions.at({"slot-a", 5}), 1);

  // ---- Run 3: Moscow and the proxy are withdrawn, Amsterdam moved, the
  // home node became foreign; the user had picked the proxy.
  select("managed-6");
  store().servers.erase(5);  // id 6
  store().servers.erase(1);  // id 2
  store().servers[0]["config"] =
      "vless://11111111-2222-3333-4444-555555555555@192.0.2.11:443?security=reality#Amsterdam";
  store().servers[4]["is_foreign"] = true;  // id 7
  writes = secure_.writeCount();
  run();
  EXPECT_EQ(secure_.writeCount(), writes + 1);
  EXPECT_EQ(storedIds(),
            (std::vector<std::string>{"managed-4", "mine", registered, "managed-1", "managed-5", "managed-7"}));
  EXPECT_EQ(storedServer("managed-1")->address(), "192.0.2.11");
  EXPECT_EQ(storedServer("managed-7")->name(), "Home node");
  EXPECT_EQ(asSet(routing().getManagedServerIds()),
            (std::set<std::string>{"managed-1", "managed-4", "managed-5", "managed-7", registered}));
  EXPECT_TRUE(routing().getRuServerIds().empty());
  EXPECT_TRUE(routing().getProxyServerIds().empty()) << "a withdrawn id leaves the proxy set too";
  EXPECT_EQ(asSet(routing().getNonForeignServerIds()), std::set<std::string>{"managed-4"});
  EXPECT_FALSE(groups().contains("managed-6"));
  EXPECT_EQ(selection(), "__auto_foreign__");
  EXPECT_EQ(store().provisions, (std::map<std::pair<QString, qint64>, int>{{{"slot-a", 5}, 1}, {{"slot-a", 7}, 1}}));
  std::vector<Server> all = storedServers();
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Server& s) { return s.name() == "Amsterdam Server"; }), 1);

  // The routing lists came along on every run.
  EXPECT_EQ(routing().getRuDomainsServer(), (std::vector<std::string>{"yandex.ru", "vk.com"}));
  EXPECT_EQ(routing().getForceTunnel(), std::vector<std::string>{"10.20.0.0/16"});
  EXPECT_EQ(server("slot-a")->callsOf("setFsRelays").back().args, std::vector<std::string>{"relay1.example.test"});
}

// What a run does to the selection.
TEST_F(ManagedServerSyncTest, SelectionTable) {
  struct Case {
    std::string name;
    std::string offer;  // the service's list
    std::optional<std::string> selectedBefore;
    std::map<std::string, std::string> groupsBefore;
    std::optional<std::string> expected;
  };
  const std::string foreign =
      R"({"id": 1, "name": "F", "kind": "config", "is_foreign": true, "config": "trojan://a@192.0.2.1:443"})";
  const std::string russian = R"({"id": 2, "name": "R", "kind": "config_ru", "config": "trojan://a@192.0.2.2:443"})";
  const std::string local = R"({"id": 3, "name": "L", "kind": "config", "config": "trojan://a@192.0.2.3:443"})";
  const std::vector<Case> cases = {
      {"first foreign server, nothing selected", "[" + foreign + "]", std::nullopt, {}, "__auto_foreign__"},
      {"a Russian or non-foreign server does not select",
       "[" + russian + "," + local + "]",
       std::nullopt,
       {},
       std::nullopt},
      {"a kept selection stays", "[" + foreign + "]", "__direct__", {}, "__direct__"},
      {"a withdrawn server", "[" + local + "]", "managed-9", {}, "__auto_foreign__"},
      {"a group nobody stored belongs to",
       "[" + local + "]",
       "__group__:Gone",
       {{"managed-9", "Gone"}},
       "__auto_foreign__"},
      {"a group of a stored server", "[" + local + "]", "__group__:Mine", {{"mine", "Mine"}}, "__group__:Mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seedServers({vless("mine", "Mine", "192.0.2.99")});
    for (const auto& [id, group] : c.groupsBefore)
      ql::test::waitFor(session().settings().serverGroups().set(id, group));
    select(c.selectedBefore);
    store().servers = Json::parse(c.offer);
    run();
    EXPECT_EQ(selection(), c.expected);
    // Clean slate for the next case.
    for (const std::string& id : std::vector<std::string>(routing().getManagedServerIds())) {
      ql::test::waitFor(session().settings().managedServerIds().remove(id));
    }
    for (const auto& [id, group] : groups()) ql::test::waitFor(session().settings().serverGroups().set(id, ""));
  }
}

// Provisioning on a node: which per-device entries ask for this device's
// configuration, on the first run and again on the next, and what a failed
// request falls back to. A node gives a new key on every provisioning, so
// an entry provisioned again takes the node's current configuration.
TEST_F(ManagedServerSyncTest, ProvisioningTable) {
  struct Case {
    std::string name;
    std::string kind;
    std::string entry;
    std::optional<std::string> selected;
    bool failProvision;
    int provisions;                            // after the first run
    int provisionsAgain;                       // after a second run with the server stored
    std::optional<std::string> storedAddress;  // of managed-4, none: not stored
  };
  const std::vector<Case> cases = {
      {"foreign", "config", R"("is_foreign": true, "config": "")", std::nullopt, false, 1, 2, "192.0.2.4"},
      {"Russian by region", "config", R"("region": "ru", "config": "")", std::nullopt, false, 1, 2, "192.0.2.4"},
      {"non-foreign, not selected: its listed text", "config", R"("config": "trojan://a@198.51.100.44:443")",
       std::nullopt, false, 0, 0, "198.51.100.44"},
      {"non-foreign, selected", "config", R"("config": "trojan://a@198.51.100.44:443")", "managed-4", false, 1, 2,
       "192.0.2.4"},
      {"a WireGuard node: once, while its server is stored", "wg_provision", R"("is_foreign": true, "config": "")",
       std::nullopt, false, 1, 1, "192.0.2.4"},
      {"failed provisioning falls back to the listed text", "config",
       R"("is_foreign": true, "config": "trojan://a@198.51.100.44:443")", std::nullopt, true, 0, 0, "198.51.100.44"},
      {"failed provisioning without a listed text", "config", R"("is_foreign": true, "config": "")", std::nullopt, true,
       0, 0, std::nullopt},
  };
  ql::test::waitFor(registration().maybeRegisterDevice());  // the stand-in provisions known devices only
  const auto provisioned = [&] {
    return store().provisions.contains({"slot-a", 4}) ? store().provisions.at({"slot-a", 4}) : 0;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seedServers({});
    store().provisions.clear();
    service_.clearReplies();
    if (c.failProvision) {
      service_.setReply("POST", "/app/devices/slot-a/node/4/provision", fake::Reply::detail(500, "нет"));
    }
    select(c.selected);
    store().servers =
        Json::parse(R"([{"id": 4, "name": "N", "kind": ")" + c.kind + R"(", "per_device": true, )" + c.entry + "}]");
    run();
    EXPECT_EQ(provisioned(), c.provisions);
    const std::optional<Server> stored = storedServer("managed-4");
    EXPECT_EQ(stored ? std::optional<std::string>(stored->address()) : std::nullopt, c.storedAddress);
    run();
    EXPECT_EQ(provisioned(), c.provisionsAgain);
    const std::optional<Server> after = storedServer("managed-4");
    EXPECT_EQ(after ? std::optional<std::string>(after->address()) : std::nullopt, c.storedAddress);
    // Provisioned again: the node's new configuration replaced the old one.
    if (stored && after) EXPECT_EQ(*after == *stored, c.provisionsAgain == c.provisions);
  }
}

// The routing lists: each fails on its own, an empty answer changes the
// force-tunnel list and the relays nothing, and a failed server list still
// lets them through.
TEST_F(ManagedServerSyncTest, RoutingListsTable) {
  struct Case {
    std::string name;
    std::vector<QString> failing;  // GET paths answering 500
    bool emptyLists;
    std::vector<std::string> ruDomains;
    std::vector<std::string> forceTunnel;
    int relayCalls;
  };
  const std::vector<std::string> builtInForceTunnel = routing().getForceTunnel();
  const std::vector<Case> cases = {
      {"server list fails", {"/app/servers"}, false, {"yandex.ru", "vk.com"}, {"10.20.0.0/16"}, 1},
      {"domains fail", {"/app/ru-domains"}, false, {}, {"10.20.0.0/16"}, 1},
      {"force tunnel fails", {"/app/force-tunnel"}, false, {"yandex.ru", "vk.com"}, builtInForceTunnel, 1},
      {"relays fail", {"/app/fs-relays"}, false, {"yandex.ru", "vk.com"}, {"10.20.0.0/16"}, 0},
      {"empty answers", {}, true, {}, builtInForceTunnel, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ql::test::waitFor(routing().setRuDomainsServer({}));
    ql::test::waitFor(routing().setForceTunnelServer({}));
    server("slot-a") ? server("slot-a")->clearCalls() : void();
    service_.clearReplies();
    store() = fake::AccountStore();
    if (c.emptyLists) store().emptyAllLists();
    for (const QString& path : c.failing) service_.setReply("GET", path, fake::Reply::detail(500, "сбой"));
    run();
    EXPECT_EQ(routing().getRuDomainsServer(), c.ruDomains);
    EXPECT_EQ(routing().getForceTunnel(), c.forceTunnel);
    EXPECT_EQ(server("slot-a") ? server("slot-a")->count("setFsRelays") : 0, c.relayCalls);
    EXPECT_EQ(storedServer("managed-1").has_value(),
              c.failing != std::vector<QString>{"/app/servers"} && !c.emptyLists);
  }
}

// The home screen (and with it the object that started a run) may go while
// the run waits on the service: the run still ends, with the result it
// would have had. Under the address sanitizer a run that touched the gone
// object after its wait fails here.
TEST_F(ManagedServerSyncTest, ARunOutlivesTheObjectThatStartedIt) {
  struct Case {
    std::string name;
    QByteArray verb;
    QString path;  // the request the run waits on when its object goes
    std::function<QCoro::Task<void>(std::unique_ptr<ManagedServerSync>&, std::unique_ptr<DeviceRegistration>&)> start;
    std::function<bool()> finished;
  };
  const auto named = [this](const std::string& name) {
    const std::vector<Server> all = storedServers();
    return std::any_of(all.begin(), all.end(), [&](const Server& s) { return s.name() == name; });
  };
  const std::vector<Case> cases = {
      {"the managed-server sync", "GET", "/app/servers", [](auto& sync, auto&) { return sync->syncManagedServers(); },
       [&] { return storedServer("managed-1").has_value() && !routing().getRuDomainsServer().empty(); }},
      {"the device registration", "POST", "/app/devices",
       [](auto&, auto& registration) { return registration->maybeRegisterDevice(); },
       [&] { return named("Amsterdam Server") && routing().getAmsterdamProvisioned(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store().servers = Json::parse(
        R"([{"id": 1, "name": "F", "kind": "config", "is_foreign": true, "config": "trojan://a@192.0.2.1:443"}])");
    service_.clearRequests();
    for (int front = 0; front < service_.frontCount(); ++front)
      service_.setDelay(front, std::chrono::milliseconds(300));
    auto sync = std::make_unique<ManagedServerSync>(session().settings(), session().fileServers());
    auto registration =
        std::make_unique<DeviceRegistration>(session().accounts(), session().settings(), session().vpnController());
    QCoro::Task<void> run = c.start(sync, registration);
    ASSERT_TRUE(test::spinUntil([&] { return requestsTo(c.verb, c.path) > 0; }));
    sync.reset();
    registration.reset();
    ql::test::waitFor(std::move(run));
    for (int front = 0; front < service_.frontCount(); ++front) service_.setDelay(front, std::chrono::milliseconds(0));
    EXPECT_TRUE(c.finished());
  }
}

}  // namespace
}  // namespace ql
