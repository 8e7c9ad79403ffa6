// The server screens over a real state container and VPN controller (the
// fake host, the stand-in account service on loopback): the view-models
// without a display, the pages offscreen or under Xvfb with a PNG of each
// state checked in <build>/test-artifacts/servers/.
#include "app/features/servers/server_screens.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/storage/servers_notifier.h"
#include "app/features/servers/add_server_model.h"
#include "app/features/servers/edit_server_model.h"
#include "app/features/servers/server_list_model.h"
#include "app/features/servers/server_picker.h"
#include "app/features/servers/server_symbol.h"
#include "tests/app/core/vpn_control/controller_fixture.h"
#include "tests/support/ui/view_harness.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql {
namespace {

using test::ViewHarness;

const char kArea[] = "servers";

// The port is fixed, so a subtitle can be foretold from the host alone: with home.example the list
// has to show "home.example:51820 • WireGuard".
Server wg(const std::string& id, const std::string& name, const std::string& host = "wg.example") {
  return Server::wireGuard(
      {.id = id, .name = name, .address = host, .port = 51820, .privateKey = "k", .peerPublicKey = "p"});
}
// Port 443 comes back in the expected row detail, "ams.example:443 • VLESS" for the host
// ams.example. The id is what tests use to find a row, since page objects are named after it, as
// in serverRow_v1.
Server vless(const std::string& id, const std::string& name, const std::string& host = "v.example") {
  return Server::vless({.id = id, .name = name, .address = host, .port = 443, .uuid = "u", .security = "reality"});
}

// Shared by the list and edit tests and, through AddScreenTest, by the add tests. Seeding,
// choosing a server, the recorded VPN starts and the fake host come from ControllerTest; the
// helpers here fill the store and read it back, so a test can compare what a screen shows with
// what was saved.
class ServerScreensTest : public test::ControllerTest {
 protected:
  SettingsServices& settings() { return container().settings(); }
  // Reads the repository and not the list holder, after waiting for its load, so an assertion sees
  // saved servers and not a view-model's idea of them. The result is a copy: a size taken before
  // an action stays valid after it.
  std::vector<Server> stored() {
    test::wait(settings().serverRepository().load());
    return settings().serverRepository().getAll();
  }
  // Keeps the stored order and any duplicates, so std::count over the result shows that an id is
  // really gone and not merely present once less.
  std::vector<std::string> storedIds() {
    std::vector<std::string> ids;
    for (const Server& s : stored()) ids.push_back(s.id());
    return ids;
  }
  // The list's holder, loaded.
  void loadList() { test::wait(settings().servers().build()); }
  // A small fleet: foreign servers in two groups and ungrouped, a domestic
  // one, a preset that is also an own server.
  void seedFleet() {
    // The order matters to the row checks: ungrouped foreign servers are expected in stored order,
    // so managed-1, stored last, still comes right after w1 and ahead of the two groups. Tests
    // look servers up by these ids.
    storeServers({vless("v1", "Amsterdam", "ams.example"), wg("w1", "Home hub", "home.example"),
                  vless("g1", "Helsinki"), vless("g2", "Berlin"), vless("r1", "Moscow", "msk.example"),
                  wg("managed-1", "Service Frankfurt", "fra.example")});
    test::wait(settings().serverGroups().set("g1", "Finland"));
    test::wait(settings().serverGroups().set("g2", "Germany"));
    // r1 gets no group; membership of this set alone puts Moscow in the domestic section.
    test::wait(settings().ruServerIds().add("r1"));
    test::wait(settings().managedServerIds().add("managed-1"));
    // Written straight to the settings store under its key, whereas the list test later goes
    // through the myServerIds holder. managed-1 is in both the managed and the own set, which
    // gives one row that has to satisfy both rules.
    test::wait(settings().settingsStore().set(settings::kSelfServerMyServerIds, StringList{"managed-1", "w1"}));
    // Comes last, once servers, groups and marks are in place, so that a model built after
    // seedFleet has its rows straight away; the list test counts them without waiting.
    loadList();
  }
  // An absent object yields "<missing name>" instead of a null dereference, so a failed comparison
  // names the object, and the helper can be polled inside waitFor before the object exists.
  static QString textOf(ViewHarness& h, const char* name) {
    QObject* o = h.findObject(QString::fromLatin1(name));
    return o ? o->property("text").toString() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
  }
};

// Builds the page around a caller-owned view-model. The harness keeps using that model, so the
// model has to outlive it: tests declare the model first and the harness second, or keep the model
// in the fixture. The load check is an EXPECT because a fatal gtest assertion cannot be used in a
// function that returns a value.
std::unique_ptr<ViewHarness> page(const char* type, QObject* viewModel, QSize size = {420, 720}) {
  auto h = std::make_unique<ViewHarness>(size);
  // Registered before the load, because the QML text below refers to it by the name vm.
  h->setViewModel("vm", viewModel);
  const QByteArray qml = QByteArray("import Quillon.Servers\n") + type + " { viewModel: vm }";
  EXPECT_TRUE(h->loadQml(qml)) << h->errors().join('\n').toStdString();
  h->settle();
  return h;
}

TEST_F(ServerScreensTest, ListFollowsTheStoreAndMarksRows) {
  seedFleet();
  ServerListModel model(settings(), controller());
  // Attached after construction, so the first filling of the rows is not counted and a later count
  // can come only from a change made by the test.
  QSignalSpy rebuilt(&model, &ServerListModel::rowsChanged);
  // Rows by index: 0 foreign header, 1 Amsterdam, 2 Home hub, 3 Service Frankfurt, 4 Finland, 5
  // Helsinki, 6 Germany, 7 Berlin, 8 domestic header, 9 Moscow. The foreign header counts 5
  // because it takes in servers inside groups but neither the group headers nor Moscow.
  ASSERT_EQ(model.rowCount(), 10);  // 2 headers, 2 group headers, 6 servers
  auto role = [&](int row, int r) { return model.data(model.index(row), r); };
  // Foreign: Amsterdam, Home hub, managed-1, then Finland, Germany; domestic Moscow.
  EXPECT_EQ(role(0, ServerListModel::CountRole).toInt(), 5);
  EXPECT_EQ(role(1, ServerListModel::DetailRole).toString(), "ams.example:443 • VLESS");
  // The symbol follows ownership: Amsterdam is not an own server and gets the bolt, while Home hub
  // and the preset are in the own set and get the house.
  EXPECT_EQ(role(1, ServerListModel::SymbolRole).toString(), "bolt");
  EXPECT_EQ(role(2, ServerListModel::SymbolRole).toString(), "house");
  EXPECT_TRUE(role(2, ServerListModel::OwnRole).toBool());
  EXPECT_EQ(role(3, ServerListModel::SymbolRole).toString(), "house");
  EXPECT_TRUE(role(3, ServerListModel::ManagedRole).toBool());
  EXPECT_EQ(role(4, ServerListModel::GroupRole).toString(), "Finland");
  EXPECT_EQ(role(8, ServerListModel::SectionRole).toString(), "domestic");

  auto h = page("ServerListPage", &model);
  EXPECT_EQ(textOf(*h, "serverSubtitle_w1"), "home.example:51820 • WireGuard • My server");
  // A preset's subtitle replaces the address and protocol altogether, and leaves out the "My
  // server" mark even though managed-1 is also an own server.
  EXPECT_EQ(textOf(*h, "serverSubtitle_managed-1"), "Preset");
  // A preset offers a play button and no menu, so the list gives no way to edit or delete it; w1
  // is own but not managed and keeps its menu.
  EXPECT_TRUE(h->find("serverPlay_managed-1")->isVisible());
  EXPECT_FALSE(h->find("serverMenuButton_managed-1")->isVisible());
  EXPECT_TRUE(h->find("serverMenuButton_w1")->isVisible());
  EXPECT_TRUE(h->find("serversAddButton")->hasActiveFocus());
  h->savePng(kArea, "server-list");

  // A change anywhere reaches the list at once: the Russian set moves a
  // server into the domestic section whatever its group.
  test::wait(settings().ruServerIds().add("g1"));
  // At least one, not exactly one: a single change may rebuild the rows more than once, and the
  // test does not depend on how often.
  EXPECT_GE(rebuilt.size(), 1);
  const auto& rows = model.rows();
  // Nine rows are left, as the Finland header went with its only server. The domestic section
  // closes the list with g1 and then r1, so g1 is at index 9 - 2 = 7.
  EXPECT_EQ(rows[rows.size() - 2].server->id(), "g1");
  // Looks at server rows as well as headers, so g1's own row must not carry the group name in the
  // domestic section either.
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const ServerListRow& r) { return r.group == "Finland"; }));
  test::wait(settings().servers().remove("v1"));
  // Nine rows minus Amsterdam. No header goes with it, because the foreign section still has
  // servers.
  EXPECT_EQ(model.rowCount(), 8);

  // Marking an own server through its holder marks the row at once.
  test::wait(settings().myServerIds().set(StringList{"managed-1", "w1", "g2"}));
  // Header rows carry no server, so the lambda tests r.server before it reads the id.
  const auto marked = std::find_if(model.rows().begin(), model.rows().end(),
                                   [](const ServerListRow& r) { return r.server && r.server->id() == "g2"; });
  ASSERT_NE(marked, model.rows().end());
  EXPECT_TRUE(marked->own);
}

TEST_F(ServerScreensTest, EmptyListShowsTheEmptyState) {
  storeServers({});
  ServerListModel model(settings(), controller());
  // Nothing in this test loads the list holder by hand. Waiting for the ready state makes the next
  // check about a loaded list of zero servers and not about one still loading.
  ASSERT_TRUE(test::spinUntil([&] { return settings().servers().state().get().isReady(); }));
  EXPECT_TRUE(model.empty());
  auto h = page("ServerListPage", &model);
  EXPECT_TRUE(h->find("serversEmptyState")->isVisible());
  EXPECT_EQ(textOf(*h, "serversEmptyTitle"), "No servers");
  h->savePng(kArea, "server-list-empty");
}

TEST_F(ServerScreensTest, TappingARowConnectsAPresetAndOpensAnyOther) {
  seedFleet();
  ServerListModel model(settings(), controller());
  auto h = page("ServerListPage", &model);
  // Navigation leaves the model as a signal on its screen channel, so the test can check the route
  // without a router.
  QSignalSpy navigation(model.screen(), &ScreenChannel::navigationRequested);
  h->click(h->find("serverRow_v1"));
  ASSERT_EQ(navigation.size(), 1);
  EXPECT_EQ(navigation.at(0).at(0).toString(), "/servers/edit/v1");
  // Opening a server for editing must not start the VPN as a side effect.
  EXPECT_EQ(starts().size(), 0u);

  h->click(h->find("serverRow_managed-1"));
  // The tap returns before the start request reaches the fake host, hence the wait. A preset tap
  // also makes the server the default one, and the unchanged navigation count below shows that no
  // page was opened.
  ASSERT_TRUE(test::spinUntil([&] { return starts().size() == 1; }));
  EXPECT_EQ(settings().defaultServerId().value(), std::optional<std::string>("managed-1"));
  EXPECT_EQ(navigation.size(), 1);

  h->click(h->find("serversAddButton"));
  ASSERT_EQ(navigation.size(), 2);
  EXPECT_EQ(navigation.at(1).at(0).toString(), "/servers/add");
}

TEST_F(ServerScreensTest, ConnectBlockedByAnotherAccountKeepsTheSelection) {
  seedFleet();
  // A selection other than v1 to begin with; otherwise the later check that v1 is selected would
  // pass even if Connect had changed nothing.
  choose("__auto_foreign__");
  // Together with the next line this sets up a running VPN that belongs to another account slot,
  // the condition that has to block the connect.
  test::wait(AccountSlots(settings().settingsStore()).setVpnOwnerSlot("slot-b"));
  hostReports("connected", VpnState::connected);
  ServerListModel model(settings(), controller());
  auto h = page("ServerListPage", &model);
  h->click(h->find("serverMenuButton_v1"));
  QQuickItem* connect = nullptr;
  // The lambda looks the item up again on each poll and stores it in connect, because the menu
  // entry may not exist until the menu opens. The null test has to come before isVisible.
  ASSERT_TRUE(h->waitFor([&] { return (connect = h->find("menuConnect_v1")) && connect->isVisible(); }));
  h->settle();
  h->savePng(kArea, "server-list-menu");
  h->click(connect);
  ASSERT_TRUE(h->waitFor([&] { return h->findObject("serversSnackBar")->property("shown").toBool(); }));
  EXPECT_EQ(textOf(*h, "snackBarText"), "VPN is already connected under another account — disconnect it first");
  // The block stops the start, not the choice: v1 is now the default server although no start
  // request was made.
  EXPECT_EQ(settings().defaultServerId().value(), std::optional<std::string>("v1"));
  EXPECT_EQ(starts().size(), 0u);
  h->settle();
  h->savePng(kArea, "server-list-connect-blocked");
}

TEST_F(ServerScreensTest, AFailedConnectSaysSo) {
  seedFleet();
  // Set before connectTo, so the start request meets an engine error. This is the other failure
  // path: here the request does reach the host, while the account block stops it earlier.
  host_.answer(QStringLiteral("startVpn"), HostOutcome::error("START", QStringLiteral("engine failed")));
  ServerListModel model(settings(), controller());
  QSignalSpy messages(model.screen(), &ScreenChannel::messageRequested);
  model.connectTo("w1");
  ASSERT_TRUE(test::spinUntil([&] { return messages.size() == 1; }));
  // Argument 1 of the signal is the message key; the test compares that key and not the translated
  // text.
  EXPECT_EQ(messages.at(0).at(1).toString(), "serversConnectFailed");
  EXPECT_EQ(settings().defaultServerId().value(), std::optional<std::string>("w1"));
}

TEST_F(ServerScreensTest, DeleteAsksFirstAndLeavesTheSelection) {
  seedFleet();
  choose("g2");
  ServerListModel model(settings(), controller());
  auto h = page("ServerListPage", &model);
  // Both answers run on one page, and cancel has to come first: confirming removes the g2 row, and
  // its menu button could not be clicked a second time.
  for (const bool confirm : {false, true}) {
    SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
    h->click(h->find("serverMenuButton_g2"));
    QQuickItem* del = nullptr;
    ASSERT_TRUE(h->waitFor([&] { return (del = h->find("menuDelete_g2")) && del->isVisible(); }));
    h->settle();
    h->click(del);
    QObject* dialog = h->findObject("deleteServerDialog");
    ASSERT_TRUE(h->waitFor([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Delete “Berlin”?");
    if (confirm) {
      h->settle(600);
      h->savePng(kArea, "server-list-delete-dialog");
    }
    h->click(h->find(confirm ? "confirm" : "cancel"));
    ASSERT_TRUE(h->waitFor([&] { return !dialog->property("visible").toBool(); }));
    // Cancel is checked by waiting for something that must not happen, so that pass uses up its
    // whole limit and gets a short one, 300. Confirm returns as soon as the row is gone and can
    // afford 5000.
    const bool gone = test::spinUntil(
        [&] {
          const auto& rows = model.rows();
          return std::none_of(rows.begin(), rows.end(),
                              [](const ServerListRow& r) { return r.server && r.server->id() == "g2"; });
        },
        confirm ? 5000 : 300);
    EXPECT_EQ(gone, confirm);
  }
  const auto ids = storedIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "g2"), 0);
  // Only the list entry goes.
  EXPECT_EQ(settings().defaultServerId().value(), std::optional<std::string>("g2"));
  // The group entry for g2 is still there as well, so deleting a server does not clean up the
  // settings that refer to its id.
  EXPECT_EQ(settings().serverGroups().value().count("g2"), 1u);
}

// ---- Add screen ----

class AddScreenTest : public ServerScreensTest {
 protected:
  // Creates the model on first use, after loading the list, so servers must be stored before the
  // first call. The picker counts only when a model is created: later calls return the existing
  // one and ignore the argument, and a test that needs another picker resets model_ first.
  AddServerModel& model(FilePicker picker = {}) {
    if (!model_) {
      loadList();
      model_ = std::make_unique<AddServerModel>(container().core(), settings().servers(), std::move(picker));
    }
    return *model_;
  }
  // A picker that answers at once with a fixed path; nullopt plays the user who cancels. The path
  // lives in the closure and not in the coroutine, so the picker has to outlive the task it
  // returns.
  static FilePicker pickerOf(std::optional<QString> path) {
    return [path]() -> QCoro::Task<std::optional<QString>> { co_return path; };
  }
  // The QFile closes when it goes out of scope, which flushes it, so the file is complete by the
  // time its path is returned.
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Held by the derived fixture, so it is destroyed before the ControllerTest part whose container
  // it refers to, and after any page a test keeps as a local.
  std::unique_ptr<AddServerModel> model_;
};

TEST_F(AddScreenTest, PastedText) {
  storeServers({});
  // One row per pasted text. error is matched as a prefix, so a parser message may go on after it;
  // addedType is read only when error is empty.
  struct Case {
    const char* what;
    QString text;
    QString error;  // empty when a server is added
    const char* addedType = "";
  };
  const QString hy2 = "hy2://secret@hy.example:443?sni=hy.example#Hy";
  const QString twoLinks =
      "vless://11111111-2222-4333-8444-555555555555@a.example:443?security=tls#A\n"
      "vless://11111111-2222-4333-8444-555555555555@b.example:443?security=tls#B";
  const std::vector<Case> cases = {
      {"blanks only", " \n\t  ", QStringLiteral("Пустой ввод")},
      {"an hy2:// link is a Hysteria2 link", hy2, {}, "hysteria2"},
      {"a link the parser refuses: its message", "trojan://@host",
       QStringLiteral("trojan://: не указан password/host/port")},
  };
  AddServerModel& m = model();
  // The cases share one model and one store, so each counts servers relative to its own start. The
  // order is of use too: the blank input leaves an error behind, and the hy2 link after it must
  // clear that error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = stored().size();
    QSignalSpy closed(m.screen(), &ScreenChannel::closeRequested);
    m.importText(c.text);
    if (c.error.isEmpty()) {
      ASSERT_TRUE(test::spinUntil([&] { return closed.size() == 1; }));
      ASSERT_EQ(stored().size(), before + 1);
      EXPECT_EQ(stored().back().runtimeType(), c.addedType);
      EXPECT_EQ(m.importError(), "");
    } else {
      // A refusal sends no signal to wait for. Turning the event loop a while gives an unwanted
      // close or save the time to show up before the checks.
      test::spinTurns(20);
      EXPECT_EQ(m.importError().left(c.error.size()), c.error);
      EXPECT_EQ(closed.size(), 0);
      EXPECT_EQ(stored().size(), before);
    }
  }
  // Two links on two lines are one entry: never a second server.
  const std::size_t before = stored().size();
  m.importText(twoLinks);
  test::spinTurns(50);
  // An upper bound only: refusing the text and adding one server are both accepted, two servers
  // are not.
  EXPECT_LE(stored().size(), before + 1);
}

TEST_F(AddScreenTest, ImportTabShowsTheParserMessage) {
  storeServers({});
  AddServerModel& m = model();
  auto h = page("AddServerPage", &m);
  // Tab 1 holds the import controls. The button is then clicked with nothing entered, which is the
  // same blank input as in the pasted-text cases.
  h->root()->setProperty("currentTab", 1);
  h->settle();
  h->click(h->find("importButton"));
  ASSERT_TRUE(h->waitFor([&] { return textOf(*h, "importError") == QStringLiteral("Пустой ввод"); }));
  EXPECT_TRUE(h->find("importError")->isVisible());
  h->savePng(kArea, "add-import-empty-input");
  EXPECT_TRUE(stored().empty());
}

TEST_F(AddScreenTest, WireGuardFile) {
  storeServers({});
  const QString good = QString::fromUtf8(QL_SOURCE_DIR) + "/tests/app/core/models/fixtures/wg_basic.conf";
  QFile fixture(good);
  ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
  const QByteArray conf = fixture.readAll();
  QByteArray noEndpoint = conf;
  // The match is literal, line break included. If the fixture's Endpoint line is ever changed,
  // this replaces nothing and the "without Endpoint" case would be fed a complete config.
  noEndpoint.replace("Endpoint = vpn.example.net:51820\n", "");
  // A complete config followed by as many # characters as the limit allows bytes, so the total
  // exceeds the limit by the size of the config. Since the config itself is good, the size is what
  // has to be refused.
  QByteArray padded = conf + QByteArray(kMaxImportFileBytes, '#');

  struct Case {
    const char* what;
    std::optional<QString> path;
    bool added;
    QString error;
    QString errorKey;
  };
  // The good file stays last: the store is not emptied between cases, and each earlier case
  // expects it to hold no servers.
  const std::vector<Case> cases = {
      {"cancelled: nothing", std::nullopt, false, {}, {}},
      {"without Endpoint: the parser's message",
       writeFile("no-endpoint.conf", noEndpoint),
       false,
       QStringLiteral("В .conf отсутствует PrivateKey / PublicKey / Endpoint"),
       {}},
      {"larger than 1 MiB", writeFile("big.conf", padded), false, {}, "serversFileTooLarge"},
      {"unreadable", dir_.filePath("missing.conf"), false, "No such file or directory", {}},
      {"a good file, named after its endpoint", good, true, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous case's model; without this, model() would return it and ignore the new
    // picker.
    model_.reset();
    AddServerModel& m = model(pickerOf(c.path));
    QSignalSpy closed(m.screen(), &ScreenChannel::closeRequested);
    QSignalSpy failed(&m, &AddServerModel::fileFailed);
    m.pickConfFile();
    // Success closes the screen and failure emits fileFailed, so either one ends the wait. A
    // cancelled pick must do neither, and that case runs out its short limit instead.
    const bool ended = test::spinUntil([&] { return closed.size() + failed.size() > 0; }, c.path ? 5000 : 300);
    EXPECT_EQ(ended, c.path.has_value());
    EXPECT_EQ(closed.size(), c.added ? 1 : 0);
    if (!c.error.isEmpty() || !c.errorKey.isEmpty()) {
      ASSERT_EQ(failed.size(), 1);
      // When a case expects only a key, error is empty and contains() is true for any text, so the
      // key comparison on the next line does the checking.
      EXPECT_TRUE(failed.at(0).at(0).toString().contains(c.error)) << failed.at(0).at(0).toString().toStdString();
      EXPECT_EQ(failed.at(0).at(1).toString(), c.errorKey);
    }
    EXPECT_EQ(stored().size(), c.added ? 1u : 0u);
  }
  const std::vector<Server> list = stored();
  ASSERT_EQ(list.size(), 1u);
  // The imported server takes its name from the host part of the Endpoint, vpn.example.net:51820.
  EXPECT_EQ(list.front().name(), "vpn.example.net");
  EXPECT_EQ(list.front().as<WireGuardServer>()->mtu, 1380);
}

TEST_F(AddScreenTest, FileErrorSnackBar) {
  storeServers({});
  // One byte over the limit, the smallest file that has to be refused. The model test checks the
  // key; here the page must turn it into the sentence the user reads.
  AddServerModel& m = model(pickerOf(writeFile("big.conf", QByteArray(kMaxImportFileBytes + 1, 'x'))));
  auto h = page("AddServerPage", &m);
  h->root()->setProperty("currentTab", 1);
  h->click(h->find("pickConfButton"));
  ASSERT_TRUE(h->waitFor([&] { return h->findObject("addServerSnackBar")->property("shown").toBool(); }));
  EXPECT_EQ(textOf(*h, "snackBarText"), "Error: The file is larger than 1 MiB");
  h->settle();
  h->savePng(kArea, "add-import-file-error");
}

TEST_F(AddScreenTest, ManualTabAddsAndCloses) {
  storeServers({});
  AddServerModel& m = model();
  auto h = page("AddServerPage", &m, {420, 1000});
  // WireGuard is the kind a new form starts with, so its fields show before any kind is clicked.
  EXPECT_TRUE(h->find("wireGuardFields")->isVisible());
  EXPECT_TRUE(h->find("formSubmit")->hasActiveFocus());
  EXPECT_EQ(h->find("field_wgPrivate")->property("echoMode").toInt(), 2);  // password
  h->savePng(kArea, "add-manual-wireguard");

  QSignalSpy messages(m.screen(), &ScreenChannel::messageRequested);
  // Submitting the untouched form must be turned down with a message; the same button succeeds
  // further down once name, host and port are set.
  h->click(h->find("formSubmit"));
  ASSERT_TRUE(h->waitFor([&] { return h->findObject("addServerSnackBar")->property("shown").toBool(); }));
  EXPECT_EQ(textOf(*h, "snackBarText"), "Fill in name, address and port");
  h->settle();
  h->savePng(kArea, "add-manual-fill-fields");

  h->click(h->find("kind_vless"));
  h->settle();
  EXPECT_TRUE(h->find("vlessFields")->isVisible());
  // A new VLESS form starts with reality security, so that block is visible at once. Switching
  // vSecurity to tls hides it, and the form must follow a value set through the model as well as
  // one set by hand.
  EXPECT_TRUE(h->find("realityFields")->isVisible());
  m.form()->setField("vSecurity", "tls");
  h->settle();
  EXPECT_FALSE(h->find("realityFields")->isVisible());
  m.form()->setField("vSecurity", "reality");
  m.form()->setField("name", "Frankfurt");
  m.form()->setField("host", "de.example");
  m.form()->setField("port", "443");
  h->settle();
  h->savePng(kArea, "add-manual-vless");
  // Created after the refused submit, so the one close it waits for belongs to the valid form.
  QSignalSpy closed(m.screen(), &ScreenChannel::closeRequested);
  h->click(h->find("formSubmit"));
  ASSERT_TRUE(test::spinUntil([&] { return closed.size() == 1; }));
  ASSERT_EQ(stored().size(), 1u);
  EXPECT_EQ(stored()[0].runtimeType(), "vless");
}

// ---- Edit screen ----

TEST_F(ServerScreensTest, EditScreenStates) {
  seedFleet();
  {
    EditServerModel m(settings(), "nope");
    // Read without waiting: seedFleet has already loaded the list, so the model can settle its
    // state in the constructor.
    EXPECT_EQ(m.state(), "notFound");
    auto h = page("EditServerPage", &m);
    EXPECT_EQ(textOf(*h, "serverNotFound"), "Server not found");
    EXPECT_FALSE(h->find("deleteServerButton")->isVisible());
    h->savePng(kArea, "edit-not-found");
  }
  {
    EditServerModel m(settings(), "managed-1");
    EXPECT_EQ(m.state(), "preset");
    // A preset has no form object, so code that uses form() has to check the state or the pointer
    // first.
    EXPECT_EQ(m.form(), nullptr);
    auto h = page("EditServerPage", &m);
    EXPECT_EQ(textOf(*h, "appBarTitle"), "Service Frankfurt");
    EXPECT_FALSE(h->find("deleteServerButton")->isVisible());
    h->savePng(kArea, "edit-preset");
  }
  {
    // The form follows the list: gone when the server goes, a preset view
    // when the server becomes managed.
    EditServerModel m(settings(), "w1");
    EXPECT_EQ(m.state(), "form");
    test::wait(settings().managedServerIds().add("w1"));
    EXPECT_EQ(m.state(), "preset");
    test::wait(settings().servers().remove("w1"));
    // The missing server wins over the managed mark given a step earlier: the state is notFound,
    // not preset.
    EXPECT_EQ(m.state(), "notFound");
  }
}

TEST_F(ServerScreensTest, EditingATrojanServerKeepsItTrojan) {
  storeServers({Server::trojan({.id = "t1",
                                .name = "Trojan one",
                                .address = "t.example",
                                .port = 443,
                                .password = "secret",
                                .network = "ws",
                                .sni = "t.example",
                                .path = "/tr"})});
  loadList();
  EditServerModel m(settings(), "t1");
  auto h = page("EditServerPage", &m);
  ASSERT_EQ(m.state(), "form");
  // The form has no field block of its own for Trojan. An extra kind entry carries the type's
  // name, and both the WireGuard and the VLESS fields stay hidden.
  EXPECT_TRUE(h->find("kind_other")->isVisible());
  EXPECT_EQ(h->find("kind_other")->property("text").toString(), "Trojan");
  EXPECT_FALSE(h->find("wireGuardFields")->isVisible());
  EXPECT_FALSE(h->find("vlessFields")->isVisible());
  EXPECT_TRUE(h->find("deleteServerButton")->isVisible());
  h->savePng(kArea, "edit-trojan");

  QSignalSpy closed(m.screen(), &ScreenChannel::closeRequested);
  // Only the port is changed. The password and the path are not touched, so finding them unchanged
  // after saving shows that the edit starts from the stored server and not from a blank one.
  m.form()->setField("port", "8443");
  h->click(h->find("formSubmit"));
  ASSERT_TRUE(test::spinUntil([&] { return closed.size() == 1; }));
  const std::vector<Server> list = stored();
  ASSERT_EQ(list.size(), 1u);
  const auto* t = list[0].as<TrojanServer>();
  // as<TrojanServer>() gives null if saving turned the server into another type, so this stops the
  // test before the pointer is used.
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->port, 8443);
  EXPECT_EQ(t->password, "secret");
  EXPECT_EQ(t->path, "/tr");
}

TEST_F(ServerScreensTest, EditingAVlessWsServerKeepsItsPath) {
  storeServers({Server::vless({.id = "v1",
                               .name = "WS",
                               .address = "v.example",
                               .port = 443,
                               .uuid = "u",
                               .network = "ws",
                               .security = "tls",
                               .sni = "v.example",
                               .path = "/ray",
                               .host = "cdn.example"})});
  loadList();
  EditServerModel m(settings(), "v1");
  auto h = page("EditServerPage", &m);
  EXPECT_TRUE(h->find("vlessFields")->isVisible());
  EXPECT_FALSE(h->find("realityFields")->isVisible());
  // The kind is fixed while editing: an existing VLESS server cannot be switched to WireGuard.
  EXPECT_FALSE(h->find("kind_wireguard")->isEnabled());
  h->savePng(kArea, "edit-vless-ws");
  QSignalSpy closed(m.screen(), &ScreenChannel::closeRequested);
  // A rename alone must carry the WebSocket settings through the save; path, host and network are
  // compared below with the values stored at the start.
  m.form()->setField("name", "WS renamed");
  h->click(h->find("formSubmit"));
  ASSERT_TRUE(test::spinUntil([&] { return closed.size() == 1; }));
  const std::vector<Server> list = stored();
  ASSERT_EQ(list.size(), 1u);
  const auto* v = list[0].as<VlessServer>();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->name, "WS renamed");
  EXPECT_EQ(v->path, "/ray");
  EXPECT_EQ(v->host, "cdn.example");
  EXPECT_EQ(v->network, "ws");
}

TEST_F(ServerScreensTest, DeleteFromTheEditScreen) {
  seedFleet();
  choose("w1");
  EditServerModel m(settings(), "w1");
  auto h = page("EditServerPage", &m);
  QSignalSpy closed(m.screen(), &ScreenChannel::closeRequested);
  h->click(h->find("deleteServerButton"));
  QObject* dialog = h->findObject("deleteServerDialog");
  ASSERT_TRUE(h->waitFor([&] { return dialog->property("opened").toBool(); }));
  EXPECT_EQ(dialog->property("title").toString(), "Delete “Home hub”?");
  h->click(h->find("confirm"));
  // A confirmed delete also closes the edit screen, since the server it showed no longer exists.
  ASSERT_TRUE(test::spinUntil([&] { return closed.size() == 1; }));
  const auto ids = storedIds();
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "w1"), 0);
  // As with a delete from the list, the default server id keeps pointing at the removed server.
  EXPECT_EQ(settings().defaultServerId().value(), std::optional<std::string>("w1"));
}

// ---- Picker and QR notice ----

TEST(ServerPickerView, SheetOffersTheChoicesAndHandsOneOver) {
  // The picker model works from plain inputs, so this test needs no container, store or host.
  ServerPickerModel model;
  ServerPickerInputs in;
  in.servers = {Server::vless({.id = "s1", .name = "Amsterdam", .address = "a", .port = 1}),
                Server::wireGuard({.id = "hub", .name = "Home hub", .address = "h", .port = 1}),
                Server::vless({.id = "g1", .name = "Helsinki", .address = "g", .port = 1}),
                Server::vless({.id = "r1", .name = "Moscow", .address = "m", .port = 1})};
  in.groups = {{"g1", "Finland"}};
  in.domesticIds = {"r1"};
  // Reachability arrives as a set of ids; s1 being in it is what puts "no internet from this
  // network" under Amsterdam below.
  in.unreachable = {"s1"};
  in.value = "__auto__";
  model.setInputs(in);
  ViewHarness h({420, 800});
  h.setViewModel("picker", &model);
  ASSERT_TRUE(
      h.loadQml("import QtQuick\nimport QtQuick.Controls\nimport Quillon.Servers\n"
                "Page { ServerPicker { objectName: \"picker\"; x: 16; y: 16; width: 300; model: picker } }"))
      << h.errors().join('\n').toStdString();
  // The value __auto__ is shown on the button as the automatic choice among foreign servers.
  EXPECT_EQ(h.find("serverPickerLabel")->property("text").toString(), QStringLiteral("Авто (иностранные)"));
  h.settle();
  h.savePng(kArea, "picker-button");
  h.click(h.find("picker"));
  QObject* sheet = h.findObject("serverPickerSheet");
  ASSERT_TRUE(h.waitFor([&] { return sheet->property("opened").toBool(); }));
  h.settle(600);
  h.savePng(kArea, "picker-sheet");
  // The current value, __auto__, is equal to none of these four, so none may be marked, not even
  // __auto_foreign__, although the button's label speaks of foreign servers.
  for (const char* value : {"__direct__", "__auto_all__", "__auto_foreign__", "__auto_ru__"}) {
    EXPECT_FALSE(h.findObject(QStringLiteral("pickerMark_") + value)->property("checked").toBool()) << value;
  }
  EXPECT_EQ(h.findObject("pickerNote_hub")->property("text").toString(), "personal hub WG · outside auto-balancing");
  EXPECT_EQ(h.findObject("pickerNote_s1")->property("text").toString(), "no internet from this network");
  QSignalSpy chosen(&model, &ServerPickerModel::chosen);
  // The object name is "pickerEntry_" followed by the value, hence three underscores in a row. A
  // group's value is "__group__:" plus its name, and the signal hands that string over unchanged.
  h.click(h.find("pickerEntry___group__:Finland"));
  ASSERT_TRUE(h.waitFor([&] { return chosen.size() == 1; }));
  EXPECT_EQ(chosen.at(0).at(0).toString(), "__group__:Finland");
}

TEST(QrScanView, SaysScanningIsUnavailable) {
  ViewHarness h;
  // Loaded by its URL and without a view-model: the page only has a fixed notice to show.
  ASSERT_TRUE(h.load(qrScanPageUrl())) << h.errors().join('\n').toStdString();
  h.settle();
  EXPECT_EQ(h.find("qrUnsupported")->property("text").toString(),
            "QR scanning is not available on this system. Enter the code manually or scan it on your phone.");
  h.savePng(kArea, "qr-scan-notice");
}

}  // namespace
}  // namespace ql
