#include "tests/app/core/network/billing_test_support.h"

namespace ql::testing {
namespace {

using Json = nlohmann::ordered_json;
using fake::Reply;

const QString kClient = QStringLiteral("6f1c2a8e-1111-4222-8333-944455556666");
const QString kOther = QStringLiteral("0a0b0c0d-1111-4222-8333-944455556666");
const QString kEmail = QStringLiteral("anna@example.test");

// The stand-in with an account that this client (kClient) and a second
// device are signed in to, and the codes and tokens the flows need.
class EndpointFixture : public BillingFixture {
 protected:
  void SetUp() override {
    BillingFixture::SetUp();
    fake::AccountStore& store = standIn().store();
    store.addAccount(kEmail, QStringLiteral("secret-pass")).contactEmail = QStringLiteral("anna@mail.test");
    store.ensureDevice(kClient).accountEmail = kEmail;
    store.ensureDevice(kOther).accountEmail = kEmail;
    store.ensureDevice(kOther).name = QStringLiteral("Ноутбук");
    store.linkCodes[QStringLiteral("200001")] =
        fake::StoredLinkCode{QStringLiteral("200001"), QStringLiteral("s1"), kClient, {}, true, {}};
    store.loginTokens[QStringLiteral("tok-login")] = kEmail;
    store.contactChangeTokens[QStringLiteral("tok-contact")] = QStringLiteral("new@mail.test");
    store.resetTokens[QStringLiteral("tok-reset")] = kEmail;
  }

  qint64 otherDeviceId() { return standIn().store().device(kOther)->id; }
};

// One endpoint call and what must arrive at the service for it.
struct EndpointCase {
  const char* name;
  std::function<QCoro::Task<void>(BillingApiService&, qint64 otherDeviceId)> call;
  QByteArray verb;   // empty: no request at all
  QString path;      // "{other}" stands for the second device's number
  const char* body;  // compact JSON in key order; nullptr: no body
};

class EndpointTest : public EndpointFixture, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(EndpointTest, SendsVerbPathAndBody) {
  const EndpointCase& c = GetParam();
  const qint64 other = otherDeviceId();  // before the call: it may delete that device
  auto outcome = run(c.call(api(), other));
  ASSERT_TRUE(outcome.ok()) << outcome.errorText();

  const auto& requests = standIn().requests();
  if (c.verb.isEmpty()) {
    EXPECT_TRUE(requests.empty());
    return;
  }
  // A read before any answer races both bases; they must carry the same thing.
  ASSERT_FALSE(requests.empty());
  for (const auto& r : requests) {
    EXPECT_EQ(r.verb, c.verb);
    QString path = c.path;
    path.replace(QStringLiteral("{other}"), QString::number(other));
    EXPECT_EQ(r.path, path);
    if (c.body) {
      EXPECT_EQ(r.body.toStdString(), std::string(c.body));
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    } else {
      EXPECT_TRUE(r.body.isEmpty()) << r.body.toStdString();
    }
  }
}

#define CALL(expr)                                                \
  [](BillingApiService& api, qint64 other) -> QCoro::Task<void> { \
    (void)other;                                                  \
    co_await expr;                                                \
  }

using Pings = std::vector<std::pair<QString, qint64>>;
// Only "managed-" and a number, with a positive time, is reported.
const Pings kMixedPings = {{QStringLiteral("managed-12"), 80},
                           {QStringLiteral("managed-abc"), 50},
                           {QStringLiteral("srv-9"), 30},
                           {QStringLiteral("managed-7"), 0},
                           {QStringLiteral("managed-3"), 41}};
const Pings kNoUsablePings = {
    {QStringLiteral("managed-abc"), 50}, {QStringLiteral("srv-9"), 30}, {QStringLiteral("managed-7"), 0}};

const QString A = QStringLiteral("/app/account/") + kClient;
const QString D = QStringLiteral("/app/devices/") + kClient;

INSTANTIATE_TEST_SUITE_P(
    Devices, EndpointTest,
    ::testing::Values(
        EndpointCase{
            "registerDevice",
            CALL(api.registerDevice(kClient, QStringLiteral("fp-1"), QStringLiteral("Анна"), true,
                                    QStringLiteral("windows"))),
            "POST", "/app/devices",
            R"({"client_id":"6f1c2a8e-1111-4222-8333-944455556666","name":"Анна","platform":"windows","device_fingerprint":"fp-1","secondary_account":true})"},
        EndpointCase{"registerDeviceMinimal", CALL(api.registerDevice(kClient, QString(), QStringLiteral("PC"), false)),
                     "POST", "/app/devices", R"({"client_id":"6f1c2a8e-1111-4222-8333-944455556666","name":"PC"})"},
        EndpointCase{"getDeviceStatus", CALL(api.getDeviceStatus(kClient)), "GET", D, nullptr},
        EndpointCase{"getAccount", CALL(api.getAccount(kClient)), "GET", A, nullptr},
        EndpointCase{"renameDevice", CALL(api.renameDevice(kClient, other, QStringLiteral("Дом"))), "PATCH",
                     A + "/devices/{other}", R"({"name":"Дом"})"},
        EndpointCase{"deleteDevice", CALL(api.deleteDevice(kClient, other)), "DELETE", A + "/devices/{other}", nullptr},
        EndpointCase{"deleteAccount", CALL(api.deleteAccount(kClient)), "DELETE", A, nullptr},
        EndpointCase{"logout", CALL(api.logout(kClient)), "POST", A + "/logout", "{}"},
        EndpointCase{"setPassword", CALL(api.setPassword(kClient, QStringLiteral("n3w-pass"))), "POST", A + "/password",
                     R"({"password":"n3w-pass"})"},
        EndpointCase{"emailCredentials", CALL(api.emailCredentials(kClient, QStringLiteral("n3w-pass"))), "POST",
                     A + "/email-credentials", R"({"password":"n3w-pass"})"},
        EndpointCase{"emailCredentialsNoPassword", CALL(api.emailCredentials(kClient, QString())), "POST",
                     A + "/email-credentials", "{}"},
        EndpointCase{"setContactEmail", CALL(api.setContactEmail(kClient, QStringLiteral("c@mail.test"))), "POST",
                     A + "/set-contact-email", R"({"email":"c@mail.test"})"},
        EndpointCase{"recoverBound", CALL(api.recoverBound(kClient)), "POST", A + "/recover-bound", "{}"},
        EndpointCase{"cabinetLoginUrl", CALL(api.cabinetLoginUrl(kClient)), "POST", A + "/cabinet-login-token", "{}"},
        EndpointCase{"updateFsSettingsAll",
                     CALL(api.updateFsSettings(kClient, QStringLiteral("fsp"), QStringLiteral("relay1.example.test"),
                                               QStringLiteral("ru"))),
                     "POST", A + "/fs-settings",
                     R"({"fs_password":"fsp","ui_locale":"ru","preferred_fs_relay":"relay1.example.test"})"},
        EndpointCase{"updateFsSettingsLocaleOnly",
                     CALL(api.updateFsSettings(kClient, std::nullopt, std::nullopt, QStringLiteral("en"))), "POST",
                     A + "/fs-settings", R"({"ui_locale":"en"})"},
        EndpointCase{"updateFsSettingsEmptyPassword", CALL(api.updateFsSettings(kClient, QString())), "POST",
                     A + "/fs-settings", R"({"fs_password":""})"},
        EndpointCase{"updateFsSettingsNothing", CALL(api.updateFsSettings(kClient)), QByteArray(), QString(), nullptr},
        EndpointCase{"getWebDavConnections", CALL(api.getWebDavConnections(kClient)), "GET", A + "/webdav-connections",
                     nullptr},
        EndpointCase{"putWebDavConnections",
                     [](BillingApiService& api, qint64) -> QCoro::Task<void> {
                       std::vector<Json> connections;
                       connections.push_back(Json::parse(R"({"url":"https://dav.test/","user":"u"})"));
                       co_await api.putWebDavConnections(kClient, std::move(connections));
                     },
                     "PUT", A + "/webdav-connections", R"({"connections":[{"url":"https://dav.test/","user":"u"}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    SignIn, EndpointTest,
    ::testing::Values(
        EndpointCase{
            "appLogin", CALL(api.appLogin(kOther, kEmail, QStringLiteral("secret-pass"))), "POST", "/app/login",
            R"({"client_id":"0a0b0c0d-1111-4222-8333-944455556666","email":"anna@example.test","password":"secret-pass"})"},
        EndpointCase{
            "createAccount",
            CALL(api.createAccount(QStringLiteral("11111111-2222-4333-8444-555555555555"), QStringLiteral("pw-123456"),
                                   QStringLiteral("bob"))),
            "POST", "/app/account/create",
            R"({"client_id":"11111111-2222-4333-8444-555555555555","username":"bob","from_google":false,"password":"pw-123456"})"},
        EndpointCase{
            "createAccountBare",
            CALL(api.createAccount(QStringLiteral("11111111-2222-4333-8444-555555555555"), QString(), QString())),
            "POST", "/app/account/create",
            R"({"client_id":"11111111-2222-4333-8444-555555555555","from_google":false})"},
        EndpointCase{"suggestLogin", CALL(api.suggestLogin()), "GET", "/app/suggest-login", nullptr},
        EndpointCase{"linkIdentityByCode",
                     CALL(api.linkIdentityByCode(QStringLiteral("11111111-2222-4333-8444-555555555555"),
                                                 QStringLiteral("200001"))),
                     "POST", "/app/identity/link-by-code",
                     R"({"client_id":"11111111-2222-4333-8444-555555555555","code":"200001"})"},
        EndpointCase{
            "linkRequest", CALL(api.linkRequest(kClient, QStringLiteral("Анна-ПК"))), "POST", "/app/link/request",
            R"({"client_id":"6f1c2a8e-1111-4222-8333-944455556666","device_name":"Анна-ПК","platform":"windows"})"},
        EndpointCase{"linkRequestNoName", CALL(api.linkRequest(kClient, QString())), "POST", "/app/link/request",
                     R"({"client_id":"6f1c2a8e-1111-4222-8333-944455556666","platform":"windows"})"},
        EndpointCase{"linkOffer", CALL(api.linkOffer(kClient)), "POST", "/app/link/offer",
                     R"({"client_id":"6f1c2a8e-1111-4222-8333-944455556666"})"},
        EndpointCase{"linkPoll", CALL(api.linkPoll(QStringLiteral("200001"), QStringLiteral("s1"))), "GET",
                     "/app/link/poll?code=200001&secret=s1", nullptr},
        EndpointCase{"confirmLogin", CALL(api.confirmLogin(QStringLiteral("tok-login"))), "POST", "/auth/confirm-login",
                     R"({"token":"tok-login"})"},
        EndpointCase{"confirmContactChange", CALL(api.confirmContactChange(QStringLiteral("tok-contact"))), "POST",
                     "/auth/confirm-contact-change", R"({"token":"tok-contact"})"},
        EndpointCase{"forgotPassword", CALL(api.forgotPassword(kEmail)), "POST", "/auth/forgot",
                     R"({"email":"anna@example.test"})"},
        EndpointCase{"resetPassword", CALL(api.resetPassword(QStringLiteral("n3w-pass"), QStringLiteral("tok-reset"))),
                     "POST", "/auth/reset", R"({"token":"tok-reset","password":"n3w-pass"})"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Servers, EndpointTest,
    ::testing::Values(
        EndpointCase{"getServers", CALL(api.getServers()), "GET", "/app/servers", nullptr},
        EndpointCase{"provisionDeviceOnNode", CALL(api.provisionDeviceOnNode(kClient, 2)), "POST",
                     D + "/node/2/provision", "{}"},
        EndpointCase{"reprovisionDevice", CALL(api.reprovisionDevice(kClient)), "POST", D + "/reprovision", "{}"},
        EndpointCase{"reportServerPings", CALL(api.reportServerPings(kMixedPings)), "POST", "/app/servers/ping",
                     R"({"pings":[{"id":12,"ms":80},{"id":3,"ms":41}]})"},
        EndpointCase{"reportServerPingsNothingLeft", CALL(api.reportServerPings(kNoUsablePings)), QByteArray(),
                     QString(), nullptr},
        EndpointCase{"getRuDomains", CALL(api.getRuDomains()), "GET", "/app/ru-domains", nullptr},
        EndpointCase{"getForceTunnel", CALL(api.getForceTunnel()), "GET", "/app/force-tunnel", nullptr},
        EndpointCase{"getRuApps", CALL(api.getRuApps()), "GET", "/app/ru-apps", nullptr},
        EndpointCase{"getFsRelays", CALL(api.getFsRelays()), "GET", "/app/fs-relays", nullptr},
        EndpointCase{"fetchSystemMessage", CALL(api.fetchSystemMessage()), "GET", "/app/system-message", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Results read from the stand-in's answers.

TEST_F(EndpointFixture, AccountListsItsDevicesAndMarksThisOne) {
  auto outcome = run(api().getAccount(kClient));
  ASSERT_TRUE(outcome.ok()) << outcome.errorText();
  const BillingAccount& account = *outcome.value;
  EXPECT_EQ(account.email, kEmail);
  EXPECT_EQ(account.contactEmail, QStringLiteral("anna@mail.test"));
  EXPECT_TRUE(account.hasPassword);
  ASSERT_EQ(account.devices.size(), 2);
  int current = 0;
  for (const BillingAccountDevice& d : account.devices) {
    if (d.isCurrent) {
      ++current;
      EXPECT_EQ(d.deviceId, standIn().store().device(kClient)->id);
    } else {
      EXPECT_EQ(d.name, QStringLiteral("Ноутбук"));
    }
  }
  EXPECT_EQ(current, 1);
}

TEST_F(EndpointFixture, SignInAndLinkingGiveTheirRecords) {
  BillingApiService& client = api();
  auto login = run(client.appLogin(kOther, kEmail, QStringLiteral("secret-pass")));
  ASSERT_TRUE(login.ok()) << login.errorText();
  EXPECT_EQ(login.value->accountEmail, kEmail);
  EXPECT_FALSE(login.value->accessToken.isEmpty());
  EXPECT_EQ(login.value->device.deviceId, otherDeviceId());

  auto wrong = run(client.appLogin(kOther, kEmail, QStringLiteral("nope")));
  EXPECT_EQ(wrong.apiError().statusCode, 401);
  EXPECT_EQ(wrong.apiError().detail, QStringLiteral("Неверный логин или пароль"));

  // A new device asks for a code, the account approves it, the poll signs in.
  const QString newClient = QStringLiteral("99999999-2222-4333-8444-555555555555");
  auto code = run(client.linkRequest(newClient, QStringLiteral("Планшет")));
  ASSERT_TRUE(code.ok()) << code.errorText();
  EXPECT_EQ(code.value->expiresIn, 120);
  auto pending = run(client.linkPoll(code.value->code, code.value->secret));
  ASSERT_TRUE(pending.ok()) << pending.errorText();
  EXPECT_EQ(pending.value->status, QStringLiteral("pending"));
  EXPECT_FALSE(pending.value->login.has_value());

  standIn().store().linkCodes[code.value->code].approvedEmail = kEmail;
  auto approved = run(client.linkPoll(code.value->code, code.value->secret));
  ASSERT_TRUE(approved.ok()) << approved.errorText();
  EXPECT_EQ(approved.value->status, QStringLiteral("approved"));
  EXPECT_EQ(approved.value->deviceName, QStringLiteral("Планшет"));
  ASSERT_TRUE(approved.value->login.has_value());
  EXPECT_EQ(approved.value->login->accountEmail, kEmail);

  auto taken = run(client.createAccount(newClient, QStringLiteral("pw-123456"), kEmail));
  EXPECT_EQ(taken.apiError().statusCode, 409);
}

TEST_F(EndpointFixture, ServersListsAndProvisioningReadTheirAnswers) {
  BillingApiService& client = api();
  auto servers = run(client.getServers());
  ASSERT_TRUE(servers.ok()) << servers.errorText();
  ASSERT_EQ(servers.value->size(), 3);
  EXPECT_EQ(servers.value->at(0).group, QStringLiteral("Europe"));
  EXPECT_EQ(servers.value->at(1).kind, QStringLiteral("config_ru"));
  EXPECT_TRUE(servers.value->at(2).perDevice);

  auto domains = run(client.getRuDomains());
  ASSERT_TRUE(domains.ok());
  EXPECT_EQ(*domains.value, (QStringList{QStringLiteral("yandex.ru"), QStringLiteral("vk.com")}));

  auto config = run(client.provisionDeviceOnNode(kClient, 2));
  ASSERT_TRUE(config.ok()) << config.errorText();
  EXPECT_TRUE(config.value->startsWith(QStringLiteral("[Interface]")));
  auto unknown = run(client.provisionDeviceOnNode(kClient, 99));
  EXPECT_EQ(unknown.apiError().statusCode, 404);

  standIn().store().emptyAllLists();
  EXPECT_TRUE(run(client.getServers()).value->isEmpty());
  EXPECT_TRUE(run(client.getFsRelays()).value->isEmpty());
  EXPECT_TRUE(run(client.getRuApps()).value->isEmpty());
}

TEST_F(EndpointFixture, ListEntriesWithoutTheirKeyTextAreDropped) {
  standIn().setReply(
      "GET", QStringLiteral("/app/fs-relays"),
      Reply::raw(200, R"([{"host":" r1.test ","region":" eu "},{"host":"  "},{"region":"us"}])", "application/json"));
  standIn().setReply(
      "GET", QStringLiteral("/app/ru-apps"),
      Reply::raw(200, R"([{"package":" ru.app ","name":"App"},{"name":"x"},{"package":""}])", "application/json"));
  auto relays = run(api().getFsRelays());
  ASSERT_TRUE(relays.ok()) << relays.errorText();
  ASSERT_EQ(relays.value->size(), 1);
  EXPECT_EQ(relays.value->at(0), (FsRelay{QStringLiteral("r1.test"), QStringLiteral("eu"), 1}));
  auto apps = run(api().getRuApps());
  ASSERT_TRUE(apps.ok()) << apps.errorText();
  EXPECT_EQ(*apps.value, (QList<RuApp>{RuApp{QStringLiteral("ru.app")}}));
}

TEST_F(EndpointFixture, PingReportFailuresAreSwallowed) {
  standIn().setReply("POST", QStringLiteral("/app/servers/ping"), Reply::detail(500, "x"));
  EXPECT_TRUE(run(api().reportServerPings({{QStringLiteral("managed-1"), 10}})).ok());
  standIn().setBehaviour(0, Behaviour::Refuse);
  standIn().setBehaviour(1, Behaviour::Refuse);
  EXPECT_TRUE(run(api().reportServerPings({{QStringLiteral("managed-1"), 10}})).ok());
}

TEST_F(EndpointFixture, RequiredAnswerMembersMissingFailAsFormatErrors) {
  standIn().setReply("POST", A + "/cabinet-login-token", Reply::raw(200, "{}", "application/json"));
  standIn().setReply("POST", D + "/reprovision", Reply::raw(200, R"({"config":7})", "application/json"));
  EXPECT_TRUE(run(api().cabinetLoginUrl(kClient)).threw<BillingFormatError>());
  EXPECT_TRUE(run(api().reprovisionDevice(kClient)).threw<BillingFormatError>());
}

// Values that travel in paths and queries cannot change where a request goes.
TEST_F(EndpointFixture, QueryValuesAreEncoded) {
  // The stand-in knows no such code; only what arrived matters here.
  EXPECT_EQ(run(api().linkPoll(QStringLiteral("a&b+c"), QStringLiteral("x=y #z"))).apiError().statusCode, 404);
  ASSERT_FALSE(standIn().requests().empty());
  EXPECT_EQ(standIn().requests().front().path, QStringLiteral("/app/link/poll?code=a%26b%2Bc&secret=x%3Dy%20%23z"));
}

TEST_F(EndpointFixture, ClientIdentifiersThatAreNotUuidsStayOneSegment) {
  struct Case {
    QString id;
    QString segment;
  };
  const Case cases[] = {
      {QStringLiteral("../servers"), QStringLiteral("..%2Fservers")},
      {QStringLiteral("a/../../servers"), QStringLiteral("a%2F..%2F..%2Fservers")},
      {QStringLiteral("a?x=1#f"), QStringLiteral("a%3Fx%3D1%23f")},
      {QStringLiteral("%2e%2e"), QStringLiteral("%252e%252e")},
      {QStringLiteral("6F1C2A8E-1111-4222-8333-944455556666"), QStringLiteral("6F1C2A8E-1111-4222-8333-944455556666")},
  };
  // Confirm a base first: each read below is then one request, with no late
  // loser of a race arriving during the next case.
  ASSERT_TRUE(run(api().getRuDomains()).ok());
  // The loser of that first race may still reach the stand-in at any later
  // moment (its request can be on the wire when the winner answers); it is
  // not something the calls below sent.
  const auto sentSinceCleared = [this] {
    std::vector<fake::AccountServiceStandIn::Request> sent;
    for (const auto& r : standIn().requests()) {
      if (r.path != QStringLiteral("/app/ru-domains")) sent.push_back(r);
    }
    return sent;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    standIn().clearRequests();
    auto outcome = run(api().getAccount(c.id));
    // None of these is signed in: the service looked up exactly that identifier.
    EXPECT_EQ(outcome.apiError().statusCode, 404);
    EXPECT_EQ(outcome.apiError().detail, QStringLiteral("Аккаунт не найден"));
    const auto sent = sentSinceCleared();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().path, QStringLiteral("/app/account/") + c.segment);
  }
  // Identifiers that would address another resource are refused before sending.
  standIn().clearRequests();
  for (const QString& id : {QString(), QStringLiteral("."), QStringLiteral("..")}) {
    EXPECT_TRUE(run(api().deleteAccount(id)).threw<std::invalid_argument>()) << id.toStdString();
  }
  EXPECT_TRUE(sentSinceCleared().empty());
}

}  // namespace
}  // namespace ql::testing
