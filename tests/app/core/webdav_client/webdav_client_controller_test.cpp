// The saved connections against the stand-in account service: the start-up
// exchange's decisions, passwords kept in the secure store only, edits
// written and pushed, and the list following the active account.
#include "app/core/webdav_client/webdav_client_controller.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "tests/app/core/network/billing_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"

#include <QTemporaryDir>

namespace ql {
namespace {

using testing::Behaviour;
using Json = nlohmann::ordered_json;

// Client ids for the two account slots, handed out by the id callback in SetUp: the first call
// gives kFirst, later calls kSecond.
constexpr const char* kFirst = "00000000-0000-4000-8000-000000000001";
constexpr const char* kSecond = "00000000-0000-4000-8000-000000000002";

// Every field but the password derives from the id, so "s1" gives the name "name s1" and the user
// "user-s1". Tests that follow a password pass their own; the default is the same for all ids.
WebDavConnection conn(std::string id, std::string password = "pw-" + std::string("x")) {
  return WebDavConnection{id, "name " + id, "https://dav.example.org/" + id + "/", "user-" + id, password};
}

// Keeps the list's order, so comparing the result checks order as well as membership.
std::vector<std::string> ids(const WebDavConnectionList& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

class WebDavClientControllerTest : public testing::BillingFixture {
 protected:
  // The base fixture goes first because bind() needs its service. The prefs store must exist
  // before the settings store, which is built on a reference to it.
  void SetUp() override {
    BillingFixture::SetUp();
    prefs_ = std::make_unique<PrefsStore>(dir_.filePath(QStringLiteral("prefs.json")));
    repo_ = std::make_unique<SettingsStore>(*prefs_, secure_, SystemClock::instance(),
                                            [this] { return std::string(++uuids_ == 1 ? kFirst : kSecond); });
    // Creating the client id makes the first call to the id callback, hence kFirst. The check
    // below stops the test if something else has already used up that call.
    active_.set(AccountSlots(*repo_).getOrCreateClientId());
    ASSERT_EQ(active_.get(), kFirst);
    bind(kFirst, "first@example.org");
  }

  // Waits for pushes before tearing down the service they talk to, then destroys each object
  // before the ones it was built on. The null check covers a test that ended before make().
  void TearDown() override {
    if (controller_) {
      EXPECT_TRUE(test::spinUntil([&] { return controller_->pushesInFlight() == 0; }));
    }
    controller_.reset();
    repo_.reset();
    prefs_.reset();
    BillingFixture::TearDown();
  }

  // Creates the account and ties the device with this client id to it, so requests from that slot
  // are answered with this account's data.
  fake::StoredAccount& bind(const QString& clientId, const QString& email) {
    fake::StoredAccount& a = standIn().store().addAccount(email, QStringLiteral("pw"));
    standIn().store().ensureDevice(clientId).accountEmail = email;
    return a;
  }
  // A reference into the service's own data: tests assign to it to set up the account and read it
  // later to see what was pushed.
  Json& serverList(const QString& email) { return standIn().store().accounts[email].webdavConnections; }

  // Writes the stored form directly, without the controller: the list as JSON in prefs, and each
  // password in the secure store under a key made from the account's scoped key and the connection
  // id.
  void storeLocal(const WebDavConnectionList& list, const std::string& clientId = kFirst) {
    Json array = Json::array();
    for (const auto& c : list) {
      array.push_back(c.toJson());
      secure_.put(WebDavClientController::passwordKey(repo_->scopedKeyFor("webdav_connections_v1", clientId), c.id),
                  c.password);
    }
    (void)prefs_->setString(repo_->scopedKeyFor("webdav_connections_v1", clientId), array.dump());
  }
  // The raw text, so tests can search it for passwords that must not be there.
  std::string storedText(const std::string& clientId = kFirst) {
    return repo_->getFor(settings::kWebDavConnections, clientId);
  }
  // An empty setting means no list yet and returns early, because parsing an empty string as JSON
  // throws.
  WebDavConnectionList storedList(const std::string& clientId = kFirst) {
    WebDavConnectionList l;
    const std::string text = storedText(clientId);
    if (text.empty()) return l;
    for (const auto& o : Json::parse(text)) l.push_back(WebDavConnection::fromJson(o));
    return l;
  }
  bool syncedOnce(const std::string& clientId = kFirst) { return repo_->getFor(settings::kWebDavSyncedOnce, clientId); }

  // The new controller is built before the assignment destroys the old one, so a test that
  // imitates a restart resets controller_ first to keep the two from overlapping.
  WebDavClientController& make() {
    controller_ = std::make_unique<WebDavClientController>(*repo_, api(), active_);
    (void)controller_->value();
    return *controller_;
  }
  // Waits for the start-up exchanges to end and the pushes they started.
  void settle(int exchanges = 1) {
    // The exchange count is a total since the controller was created, so after an account switch
    // the caller passes 2, not 1. Pushes and pending operations are checked as well because an
    // exchange can end while the work it started is still running. A timeout fails the test but
    // returns only from this helper.
    ASSERT_TRUE(test::spinUntil([&] {
      return controller_->exchangesEnded().get() >= exchanges && controller_->pushesInFlight() == 0 &&
             controller_->pendingOperations() == 0;
    }));
  }
  std::string passwordOf(const std::string& id, const std::string& clientId = kFirst) {
    const auto& e = secure_.entries();
    const auto it =
        e.find(WebDavClientController::passwordKey(repo_->scopedKeyFor("webdav_connections_v1", clientId), id));
    return it == e.end() ? "<none>" : it->second;
  }

  QTemporaryDir dir_;
  // Declared before repo_, which holds on to it, so it is destroyed later.
  MemorySecureStore secure_;
  int uuids_ = 0;
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<SettingsStore> repo_;
  Observable<std::string> active_;
  std::unique_ptr<WebDavClientController> controller_;
};

// Lists are given as connection ids: the first three fields after the label are the state before
// the start, the last two the state after the exchange.
struct DecisionCase {
  const char* what;
  std::vector<std::string> server;
  bool syncedOnce;
  std::vector<std::string> local;
  std::vector<std::string> expectedLocal;
  std::vector<std::string> expectedServer;
};

class WebDavDecisionTest : public WebDavClientControllerTest, public ::testing::WithParamInterface<DecisionCase> {};

// A filled server list replaces the local one; an empty one receives it. With s1, s2 on the server
// and l1 here, both sides end with s1, s2 and l1 is gone. With nothing on the server and l1, l2
// here, both sides end with l1, l2.
TEST_P(WebDavDecisionTest, TheStartUpExchangeDecides) {
  const DecisionCase& c = GetParam();
  Json server = Json::array();
  for (const auto& id : c.server) server.push_back(conn(id, "server-" + id).toExchange());
  serverList(QStringLiteral("first@example.org")) = server;
  WebDavConnectionList local;
  for (const auto& id : c.local) local.push_back(conn(id, "local-" + id));
  storeLocal(local);
  // Written only when true, so the other rows start with the setting absent, as on a new device.
  if (c.syncedOnce) (void)repo_->setFor(settings::kWebDavSyncedOnce, kFirst, true);

  WebDavClientController& ctrl = make();
  settle();

  EXPECT_EQ(ids(ctrl.value()), c.expectedLocal) << c.what;
  std::vector<std::string> onServer;
  // An entry without an id becomes an empty string and shows up as a mismatch instead of throwing.
  for (const auto& o : serverList(QStringLiteral("first@example.org"))) onServer.push_back(o.value("conn_id", ""));
  EXPECT_EQ(onServer, c.expectedServer) << c.what;
  // Holds for every row, even with both lists empty: a completed exchange sets the flag whether or
  // not it moved anything.
  EXPECT_TRUE(syncedOnce()) << c.what;
  // What the list shows is what a fresh start reads.
  EXPECT_EQ(ids(ctrl.value()), ids(storedList())) << c.what;
}

// Both values of the flag meet a filled and an empty server list, and the outcome depends on the
// server list each time, not on the flag.
INSTANTIATE_TEST_SUITE_P(
    Table, WebDavDecisionTest,
    ::testing::Values(
        DecisionCase{"a second device adopts the account's list in full",
                     {"s1", "s2"},
                     false,
                     {"l1"},
                     {"s1", "s2"},
                     {"s1", "s2"}},
        DecisionCase{"adopted after the first exchange too", {"s1"}, true, {}, {"s1"}, {"s1"}},
        DecisionCase{
            "first start: local connections go to the account", {}, false, {"l1", "l2"}, {"l1", "l2"}, {"l1", "l2"}},
        DecisionCase{"nothing anywhere", {}, false, {}, {}, {}},
        DecisionCase{"an empty answer never wipes the list, it is sent back", {}, true, {"l1"}, {"l1"}, {"l1"}}));

TEST_F(WebDavClientControllerTest, AdoptedConnectionsKeepTheirPasswordsInTheSecureStoreOnly) {
  // Four entries come in and two are kept: an empty or absent conn_id drops the entry, while s2,
  // which lacks a name, user and password, stays with an empty name.
  serverList(QStringLiteral("first@example.org")) =
      Json::array({conn("s1", "p@ss:1").toExchange(), Json{{"conn_id", ""}, {"url", "https://dropped/"}},
                   Json{{"url", "https://no-id/"}}, Json{{"conn_id", "s2"}, {"url", "https://h/"}}});
  WebDavClientController& ctrl = make();
  settle();
  ASSERT_EQ(ids(ctrl.value()), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(ctrl.value()[0].password, "p@ss:1");
  EXPECT_EQ(ctrl.value()[1].name, "");
  EXPECT_EQ(passwordOf("s1"), "p@ss:1");
  // Searches for part of the password, so even a partial copy in the settings text fails.
  EXPECT_EQ(storedText().find("p@ss"), std::string::npos) << storedText();
}

// A refused exchange must not be taken for an empty answer: the list and its password stay, and
// the flag stays unset.
TEST_F(WebDavClientControllerTest, AFailedExchangeChangesNothingAndTriesAgainNextStart) {
  storeLocal({conn("l1", "local")});
  standIn().setBehaviour(0, Behaviour::Refuse);
  standIn().setBehaviour(1, Behaviour::Refuse);
  WebDavClientController& ctrl = make();
  // Returns although the service refused, since a failed exchange also counts as ended.
  settle();
  EXPECT_EQ(ids(ctrl.value()), std::vector<std::string>{"l1"});
  EXPECT_EQ(ctrl.value()[0].password, "local");
  EXPECT_FALSE(syncedOnce());
}

TEST_F(WebDavClientControllerTest, AnOlderListWithInlinePasswordsMovesThemAtTheNextWrite) {
  (void)prefs_->setString("webdav_connections_v1",
                          R"([{"id":"old","name":"n","url":"https://h/","username":"u","password":"inline"}])");
  (void)repo_->setFor(settings::kWebDavSyncedOnce, kFirst, true);
  // The account holds the same connection, so the exchange adopts it and rewrites the list. No
  // edit is made here, so that is the write which moves the password.
  serverList(QStringLiteral("first@example.org")) = Json::array({conn("old", "inline").toExchange()});
  WebDavClientController& ctrl = make();
  // Read before the exchange has run: the inline password is usable straight away, not only after
  // the move.
  EXPECT_EQ(ctrl.value().at(0).password, "inline");
  settle();
  EXPECT_EQ(passwordOf("old"), "inline");
  EXPECT_EQ(storedText().find("inline"), std::string::npos);
}

// Each edit is awaited before the next, so the checks see finished local writes. Pushes may still
// be running then, which is why the server is examined only after they end.
TEST_F(WebDavClientControllerTest, EditsAreWrittenThenPushedWhole) {
  (void)repo_->setFor(settings::kWebDavSyncedOnce, kFirst, true);
  WebDavClientController& ctrl = make();
  settle();
  test::waitFor(ctrl.add(conn("a", "pa")));
  test::waitFor(ctrl.add(conn("b", "pb")));
  WebDavConnection changed = conn("a", "pa2");
  changed.name = "renamed";
  // The id selects the entry to change, and it keeps its place: a stays ahead of b.
  test::waitFor(ctrl.update(changed));
  EXPECT_EQ(ids(ctrl.value()), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ctrl.value()[0].name, "renamed");
  EXPECT_EQ(passwordOf("a"), "pa2");
  test::waitFor(ctrl.remove("a"));
  EXPECT_EQ(ids(ctrl.value()), std::vector<std::string>{"b"});
  // Removing a connection deletes its secure store entry too; otherwise the password would outlive
  // it.
  EXPECT_EQ(passwordOf("a"), "<none>");
  ASSERT_TRUE(test::spinUntil([&] { return ctrl.pushesInFlight() == 0; }));
  const Json& server = serverList(QStringLiteral("first@example.org"));
  // The server holds b alone, so a push replaces the account's list rather than adding to it;
  // merging would have left a behind.
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(server[0]["conn_id"], "b");
  EXPECT_EQ(server[0]["password"], "pb");
  // A fresh start reads what the edits wrote.
  controller_.reset();
  // From here only the new reference may be used, as ctrl refers to the controller just destroyed.
  WebDavClientController& again = make();
  settle();
  EXPECT_EQ(ids(again.value()), std::vector<std::string>{"b"});
  EXPECT_EQ(again.value()[0].password, "pb");
}

// The late answer carries s1, but the list was edited after the request went out. Adopting it
// would wipe the new connection, so the answer is dropped and the edited list wins on both sides.
TEST_F(WebDavClientControllerTest, AnEditMadeWhileTheAnswerIsOnItsWaySurvives) {
  serverList(QStringLiteral("first@example.org")) = Json::array({conn("s1").toExchange()});
  standIn().setDelay(0, std::chrono::milliseconds(800));
  standIn().setDelay(1, std::chrono::milliseconds(800));
  WebDavClientController& ctrl = make();
  // Waits until the request has reached the service, so the edit falls between question and answer
  // and not before the exchange.
  ASSERT_TRUE(test::spinUntil([&] { return !standIn().requests().empty(); }));
  test::waitFor(ctrl.add(conn("mine", "m")));
  settle();
  EXPECT_EQ(ids(ctrl.value()), std::vector<std::string>{"mine"});
  ASSERT_TRUE(test::spinUntil([&] {
    const Json& s = serverList(QStringLiteral("first@example.org"));
    return s.size() == 1 && s[0]["conn_id"] == "mine";
  }));
}

TEST_F(WebDavClientControllerTest, ASlotSwitchShowsTheOtherAccountsList) {
  serverList(QStringLiteral("first@example.org")) = Json::array({conn("one").toExchange()});
  WebDavClientController& ctrl = make();
  settle();
  ASSERT_EQ(ids(ctrl.value()), std::vector<std::string>{"one"});

  // The second call to the id callback, hence kSecond.
  const std::string second = test::waitFor(AccountSlots(*repo_).addAccountSlot());
  ASSERT_EQ(second, kSecond);
  bind(QString::fromStdString(second), QStringLiteral("second@example.org"));
  serverList(QStringLiteral("second@example.org")) = Json::array({conn("two", "p2").toExchange()});
  std::vector<std::vector<std::string>> shown;
  // Starts watching after the first account has settled, so the first list recorded comes from the
  // switch.
  auto sub =
      ctrl.watch([&](const WebDavConnectionList&, const WebDavConnectionList& now) { shown.push_back(ids(now)); });
  active_.set(second);
  // Two in total: the first account's start-up exchange and the one started by the switch.
  settle(2);
  EXPECT_EQ(ids(ctrl.value()), std::vector<std::string>{"two"});
  EXPECT_EQ(passwordOf("two", second), "p2");
  // The first account's list stays its own.
  EXPECT_NE(storedText(kFirst).find("\"one\""), std::string::npos);
  // The quotes make this match the id as a whole JSON string, not the word inside "name two".
  EXPECT_EQ(storedText(kFirst).find("\"two\""), std::string::npos);
  // Has to stop the test here, since front() on an empty vector is undefined.
  ASSERT_FALSE(shown.empty());
  // The first account's list must not linger after the switch, not even until the second account's
  // answer arrives.
  EXPECT_EQ(shown.front(), std::vector<std::string>{}) << "the second account starts from its own (empty) list";
}

}  // namespace
}  // namespace ql
