#include "app/core/network/billing_api_service.h"
#include "app/core/providers/core_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/settings_store.h"
#include "tests/app/core/account_sync/account_sync_fixture.h"

namespace ql {
namespace {

class DeviceRegistrationTest : public test::AccountSyncTest {
 protected:
  RoutingSettings& routing() { return session().settings().routingSettings(); }
  std::vector<std::string> serverNames() {
    std::vector<std::string> names;
    for (const Server& s : storedServers()) names.push_back(s.name());
    return names;
  }
};

// Registered once per installation, with the account service's platform word; the
// configuration of the reply becomes the one managed "Amsterdam Server".
TEST_F(DeviceRegistrationTest, RegistersOncePerInstallation) {
  DeviceRegistration first = registration();
  ql::test::waitFor(first.maybeRegisterDevice());
  ASSERT_EQ(requestsTo("POST", "/app/devices"), 1);
  const fake::StoredDevice* device = store().device("slot-a");
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->platform, "windows");
  EXPECT_EQ(device->name, "DESKTOP-TEST");  // no user name from the host: the computer's name
  EXPECT_EQ(serverNames(), std::vector<std::string>{"Amsterdam Server"});
  const std::string id = storedServers().front().id();
  EXPECT_EQ(routing().getManagedServerIds(), std::vector<std::string>{id});
  EXPECT_EQ(routing().getDefaultServerId(), "__auto_foreign__");
  EXPECT_TRUE(routing().getAmsterdamProvisioned());

  ql::test::waitFor(first.maybeRegisterDevice());           // this screen tried already
  ql::test::waitFor(registration().maybeRegisterDevice());  // a new screen: done for the installation
  EXPECT_EQ(requestsTo("POST", "/app/devices"), 1);
  EXPECT_EQ(serverNames(), std::vector<std::string>{"Amsterdam Server"});
}

// A selection the user made stays; a reply without a configuration adds
// nothing but still completes the registration.
TEST_F(DeviceRegistrationTest, ReplyTable) {
  struct Case {
    std::string name;
    std::optional<std::string> config;  // none: the reply has none
    std::optional<std::string> selected;
    std::vector<std::string> servers;
    std::optional<std::string> selection;  // "new": the new server's id
  };
  const std::string wg =
      "[Interface]\nPrivateKey = k\nAddress = 10.8.0.2/32\n\n[Peer]\nPublicKey = p\nEndpoint = 192.0.2.1:51820\n";
  const std::vector<Case> cases = {
      {"configuration, a selection kept", wg, "__direct__", {"Amsterdam Server"}, "__direct__"},
      {"no configuration", std::nullopt, std::nullopt, {}, std::nullopt},
      {"blank configuration", " \n ", std::nullopt, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seedServers({});
    ql::test::waitFor(session().settings().settingsStore().set(settings::kAmsterdamDone, false));
    ql::test::waitFor(session().settings().defaultServerId().set(c.selected));
    store().ensureDevice("slot-a").config =
        c.config ? std::optional<QString>(QString::fromStdString(*c.config)) : std::nullopt;
    ql::test::waitFor(registration().maybeRegisterDevice());
    EXPECT_EQ(serverNames(), c.servers);
    EXPECT_EQ(routing().getDefaultServerId(), c.selection);
    EXPECT_TRUE(routing().getAmsterdamProvisioned());
  }
}

// A failed registration is not recorded: the next home screen tries again.
TEST_F(DeviceRegistrationTest, FailureIsRetriedByTheNextScreen) {
  service_.setReply("POST", "/app/devices", fake::Reply::detail(500, "Сбой"));
  DeviceRegistration first = registration();
  ql::test::waitFor(first.maybeRegisterDevice());
  EXPECT_FALSE(routing().getAmsterdamProvisioned());
  EXPECT_TRUE(storedServers().empty());
  service_.clearReplies();
  ql::test::waitFor(first.maybeRegisterDevice());
  EXPECT_EQ(requestsTo("POST", "/app/devices"), 1) << "one try per screen";
  ql::test::waitFor(registration().maybeRegisterDevice());
  EXPECT_EQ(requestsTo("POST", "/app/devices"), 2);
  EXPECT_TRUE(routing().getAmsterdamProvisioned());
  EXPECT_EQ(serverNames(), std::vector<std::string>{"Amsterdam Server"});
}

// Only a missing or automatic name at the service is replaced, and only by
// a name that is not automatic itself.
TEST_F(DeviceRegistrationTest, NameTable) {
  struct Case {
    std::string name;
    QString atService;
    std::optional<QString> userName;   // none: the host has none
    std::optional<QString> renamedTo;  // none: no rename
  };
  const std::vector<Case> cases = {
      {"empty, user name", "", "anna", "anna"},
      {"automatic, user name", "Quillon Link slot", "anna", "anna"},
      {"older automatic, user name", "QuilVPN 1234", " anna ", "anna"},
      {"automatic, no user name: the computer's name", "Quillon Link slot", std::nullopt, "DESKTOP-TEST"},
      {"chosen by the user", "My laptop", "anna", std::nullopt},
  };
  store().addAccount("a@example.test", "pw");
  store().ensureDevice("slot-a").accountEmail = "a@example.test";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store().device("slot-a")->name = c.atService;
    host_.answerValue("getSystemUserName", c.userName ? QVariant(*c.userName) : QVariant());
    service_.clearRequests();
    session().accounts().invalidateActiveAccount();
    ql::test::waitFor(registration().maybeFixLocalDeviceNameTask());
    const QString path = "/app/account/slot-a/devices/" + QString::number(store().device("slot-a")->id);
    EXPECT_EQ(requestsTo("PATCH", path), c.renamedTo ? 1 : 0);
    EXPECT_EQ(store().device("slot-a")->name, c.renamedTo.value_or(c.atService));
  }
}

// The account service knows one platform word for this client: a device
// registration and a link request made on the same machine both carry it.
TEST_F(DeviceRegistrationTest, RegistrationAndLinkRequestSendOnePlatformWord) {
  ql::test::waitFor(registration().maybeRegisterDevice());
  (void)ql::test::waitFor(session().core().billingApiService().linkRequest(
      QStringLiteral("6f1c2a8e-1111-4222-8333-944455556666"), QStringLiteral("PC")));
  const std::string registered = platformSentTo(QStringLiteral("/app/devices"));
  EXPECT_EQ(registered, "windows");
  EXPECT_EQ(platformSentTo(QStringLiteral("/app/link/request")), registered);
}

}  // namespace
}  // namespace ql
