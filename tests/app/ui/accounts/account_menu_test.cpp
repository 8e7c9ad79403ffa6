// The account switcher over a real state container (preferences file,
// stand-in account service on loopback), with recording file servers.
#include "app/core/accounts/account_slots.h"
#include "app/core/settings/setting_list.h"
#include "app/ui/accounts/account_glyph.h"
#include "app/ui/accounts/account_menu_model.h"
#include "tests/app/core/providers/container_fixture.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"
#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <map>

namespace ql {
namespace {

using Kind = AccountMenuEntry::Kind;
using test::FakeFileServerControl;

const std::string kA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kB = "bbbbbbbb-0000-4000-8000-000000000002";
const std::string kC = "cccccccc-0000-4000-8000-000000000003";

class AccountSwitcherTest : public test::ContainerTest {
 protected:
  ~AccountSwitcherTest() override { drop(); }
  // Lets the account record the switcher watches arrive (a read in flight
  // must not outlive its container), then drops the switcher and the
  // container.
  void drop() {
    if (container_) {
      try {
        test::waitFor(container_->accounts().activeAccount().read());
      } catch (const std::exception&) {
      }
    }
    model_.reset();
    container_.reset();
  }
  // An installation with these slots (the first is the legacy slot), each
  // with an e-mail, and `active` active.
  void make(const std::vector<std::string>& ids, const std::string& active) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& id : ids)
      list.push_back({{"client_id", id}, {"email", id.substr(0, 1) + "@example.com"}, {"label", ""}});
    (void)prefs_->setString("quilvpn.accounts.legacy_client_id.v1", ids.front());
    (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
    (void)prefs_->setString("quilvpn.accounts.active.v1", active);
    AppContainerOptions o = options();
    o.files.fileServerFactory = [this](const std::string& id) {
      auto server = std::make_unique<FakeFileServerControl>(id);
      servers_[id] = server.get();
      return server;
    };
    container_ = std::make_unique<AppContainer>(o);
    AppContainer& c = *container_;
    model_ = std::make_unique<AccountMenuModel>(c.core(), c.settings(), c.accounts(), c.files().fileServers());
  }
  SettingsStore& repo() { return container_->settings().settingsStore(); }
  FakeFileServerControl& server(const std::string& id) {
    container_->files().fileServers().controller(id);
    return *servers_.at(id);
  }
  void settle() {
    for (int i = 0; i < 500 && model_->inFlight() > 0; ++i) QTest::qWait(10);
    EXPECT_EQ(model_->inFlight(), 0);
  }
  std::vector<std::string> slotIds() {
    std::vector<std::string> ids;
    for (const auto& s : AccountSlots(repo()).listAccountSlots()) ids.push_back(s.clientId);
    return ids;
  }
  int deletes() {
    int n = 0;
    for (const auto& r : service_.requests()) n += r.verb == "DELETE" ? 1 : 0;
    return n;
  }

  std::map<std::string, FakeFileServerControl*> servers_;
  std::unique_ptr<AccountMenuModel> model_;
};

TEST_F(AccountSwitcherTest, TheMenuListsSlotsAddAndRemoveByTheSlots) {
  struct Case {
    const char* name;
    std::vector<std::string> slotIds;
    std::string active;
    std::vector<AccountMenuEntry> entries;
  };
  const AccountMenuEntry add{Kind::add, "__add_account__", "", false};
  const AccountMenuEntry remove{Kind::remove, "__remove_account__", "", false};
  const AccountMenuEntry divider{Kind::divider, "", "", false};
  const std::vector<Case> cases = {
      {"one slot", {kA}, kA, {add}},
      {"two, the first active",
       {kA, kB},
       kA,
       {{Kind::slot, kA, "a@example.com", true}, {Kind::slot, kB, "b@example.com", false}, divider, add}},
      {"two, the second active",
       {kA, kB},
       kB,
       {{Kind::slot, kA, "a@example.com", false}, {Kind::slot, kB, "b@example.com", true}, divider, add, remove}},
      {"three, the last active",
       {kA, kB, kC},
       kC,
       {{Kind::slot, kA, "a@example.com", false},
        {Kind::slot, kB, "b@example.com", false},
        {Kind::slot, kC, "c@example.com", true},
        divider,
        add,
        remove}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drop();
    make(c.slotIds, c.active);
    EXPECT_EQ(model_->entries(), c.entries);
    EXPECT_EQ(model_->canRemove(), c.entries.back() == remove);
  }
}

TEST_F(AccountSwitcherTest, SwitchingBringsTheSlotsServerUpWithRemoteAccessWhenItAsks) {
  struct Case {
    const char* name;
    std::string target;
    bool autostart;
    bool running;  // the target's server before
    std::vector<std::string> ops;
  };
  const std::vector<Case> cases = {
      {"another slot", kB, false, false, {"start"}},
      {"another slot with remote autostart", kB, true, false, {"start", "setRemoteEnabled"}},
      {"the active slot, stopped", kA, false, false, {"start"}},
      {"the active slot, running", kA, false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drop();
    make({kA, kB}, kA);
    (void)repo().setFor(settings::kRemoteAccessAutostart, c.target, c.autostart);
    if (c.running) test::waitFor(server(c.target).start());
    server(c.target).clearCalls();
    QSignalSpy busy(model_.get(), &AccountMenuModel::busyChanged);
    model_->choose(QString::fromStdString(c.target));
    settle();
    EXPECT_EQ(container_->settings().activeSlotId().get(), c.target);
    EXPECT_EQ(AccountSlots(repo()).getOrCreateClientId(), c.target);
    std::vector<std::string> ops;
    for (const auto& call : server(c.target).calls()) ops.push_back(call.op);
    EXPECT_EQ(ops, c.ops);
    if (c.autostart) {
      EXPECT_TRUE(server(c.target).state().config.remoteEnabled);
    }
    EXPECT_EQ(busy.count(), 2);
    EXPECT_FALSE(model_->busy());
    EXPECT_TRUE(model_->entries().at(c.target == kA ? 0 : 1).active);
  }
}

TEST_F(AccountSwitcherTest, AddingMakesANewSignedOutSlotActive) {
  make({kA}, kA);
  model_->choose("__add_account__");
  settle();
  ASSERT_EQ(slotIds().size(), 2u);
  const std::string added = slotIds()[1];
  EXPECT_EQ(container_->settings().activeSlotId().get(), added);
  EXPECT_TRUE(servers_.find(added) == servers_.end());  // its server is not started here
  EXPECT_EQ(model_->entries().size(), 5u);              // two slots, divider, add, remove
}

// Adding says how it went, so the window can tell the user: a new slot
// changes nothing else on screen. A stored list that cannot be read is left
// as it is and the addition fails.
TEST_F(AccountSwitcherTest, AddingTellsWhetherItWorked) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "damaged list" : "readable list");
    drop();
    make({kA}, kA);
    if (damaged) (void)prefs_->setString("quilvpn.accounts.list.v1", "[{");
    QSignalSpy added(model_.get(), &AccountMenuModel::slotAdded);
    QSignalSpy failed(model_.get(), &AccountMenuModel::addFailed);
    model_->choose("__add_account__");
    settle();
    EXPECT_EQ(added.count(), damaged ? 0 : 1);
    EXPECT_EQ(failed.count(), damaged ? 1 : 0);
    EXPECT_FALSE(model_->busy());
    if (damaged) {
      EXPECT_EQ(prefs_->getString("quilvpn.accounts.list.v1"), "[{");
      EXPECT_EQ(container_->settings().activeSlotId().get(), kA);
    } else {
      EXPECT_EQ(slotIds().size(), 2u);
    }
  }
}

// Removing the active slot stops its server, tells the service only when a
// device id is stored, drops the slot's settings and activates the first.
TEST_F(AccountSwitcherTest, RemovalStopsTheServerAndAsksTheServiceOnlyWithADeviceId) {
  for (const std::optional<std::int64_t> deviceId : {std::optional<std::int64_t>(42), std::optional<std::int64_t>()}) {
    SCOPED_TRACE(deviceId ? "with a device id" : "without");
    drop();
    service_.clearRequests();
    make({kA, kB}, kB);
    (void)repo().setFor(settings::kDeviceId, kB, deviceId);
    (void)repo().setFor(settings::kFsRemoteEnabled, kB, true);
    test::waitFor(server(kB).start());
    server(kB).clearCalls();
    QSignalSpy asked(model_.get(), &AccountMenuModel::confirmRemoval);
    model_->choose("__remove_account__");
    ASSERT_EQ(asked.count(), 1);
    model_->removeConfirmed();
    settle();
    EXPECT_EQ(server(kB).count("stop"), 1);
    EXPECT_FALSE(server(kB).state().running);
    EXPECT_EQ(slotIds(), std::vector<std::string>{kA});
    EXPECT_EQ(container_->settings().activeSlotId().get(), kA);
    EXPECT_EQ(stored("fs_remote_enabled::a::" + kB), "absent");
    EXPECT_EQ(deletes(), deviceId ? 1 : 0);
    if (deviceId) {
      bool sent = false;
      for (const auto& r : service_.requests()) {
        sent |= r.verb == "DELETE" && r.path == QString::fromStdString("/app/account/" + kB + "/devices/42");
      }
      EXPECT_TRUE(sent);
    }
    EXPECT_EQ(model_->entries().size(), 1u);  // add only
  }
}

TEST_F(AccountSwitcherTest, TheFirstSlotIsNeverRemoved) {
  make({kA, kB}, kA);
  QSignalSpy asked(model_.get(), &AccountMenuModel::confirmRemoval);
  model_->choose("__remove_account__");
  EXPECT_EQ(asked.count(), 0);
  test::waitFor(model_->removeCurrent());
  EXPECT_EQ(slotIds(), (std::vector<std::string>{kA, kB}));
  EXPECT_EQ(servers_.count(kA), 0u);
}

// The button in an app bar: the menu for one and two slots and the
// question before a removal, which Cancel leaves unanswered.
TEST_F(AccountSwitcherTest, TheButtonShowsTheMenuAndAsksBeforeRemoving) {
  constexpr char kBar[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillon.Accounts
Page {
    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            Label { text: "Quillon Link"; Layout.leftMargin: 16; Layout.fillWidth: true; font.pixelSize: 18 }
            AccountMenuButton { viewModel: vm }
        }
    }
}
)";
  for (const bool two : {false, true}) {
    SCOPED_TRACE(two ? "two slots" : "one slot");
    drop();
    if (two) {
      make({kA, kB}, kB);
    } else {
      make({kA}, kA);
    }
    test::ViewHarness h(QSize(420, 420));
    h.setViewModel("vm", model_.get());
    ASSERT_TRUE(h.loadQml(kBar)) << h.errors().join('\n').toStdString();
    QQuickItem* button = h.find("accountMenuButton");
    ASSERT_NE(button, nullptr);
    h.click(button);
    QObject* menu = h.findObject("accountMenu");
    ASSERT_TRUE(h.waitFor([&] { return menu->property("opened").toBool(); }));
    EXPECT_EQ(h.find("addAccount")->property("text").toString(), "Add account");
    EXPECT_EQ(h.find("removeAccount")->isVisible(), two);
    EXPECT_EQ(h.find("accountDivider")->isVisible(), two);
    EXPECT_EQ(h.find(QString::fromStdString("accountEntry_" + kA)) != nullptr, two);
    h.settle(600);
    h.savePng("shell", two ? "account-menu-two-slots" : "account-menu-one-slot");
    if (!two) continue;
    h.click(h.find("removeAccount"));
    QObject* dialog = h.findObject("removeAccountDialog");
    ASSERT_TRUE(h.waitFor([&] { return dialog->property("opened").toBool(); }));
    EXPECT_EQ(dialog->property("title").toString(), "Remove account");
    h.settle(600);
    h.savePng("shell", "account-remove-confirm");
    h.click(h.find("cancel"));
    ASSERT_TRUE(h.waitFor([&] { return !dialog->property("visible").toBool(); }));
    settle();
    EXPECT_EQ(slotIds(), (std::vector<std::string>{kA, kB}));
    EXPECT_EQ(servers_.count(kB), 0u);
  }
}

}  // namespace
}  // namespace ql
