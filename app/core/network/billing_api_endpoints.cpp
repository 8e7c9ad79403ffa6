// Endpoint methods of the account-service client: one request path and body
// each, and the record read from the answer.
#include "app/core/network/billing_api_service.h"
#include "app/core/network/billing_json.h"

#include <QUrl>

namespace ql {
namespace {

using Json = nlohmann::ordered_json;
using namespace billing_json;

std::string utf8(const QString& text) { return text.toStdString(); }

Json withClient(const QString& clientId) {
  Json body = Json::object();
  body["client_id"] = utf8(clientId);
  return body;
}

QString queryComponent(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

}  // namespace

QString BillingApiService::clientIdSegment(const QString& clientId) {
  // An empty segment would address the collection instead of one account, and
  // "." or ".." would address a parent: URLs decode an escaped dot, so no
  // encoding can keep them apart. None of them is an identifier.
  if (clientId.isEmpty() || clientId == QLatin1String(".") || clientId == QLatin1String("..")) {
    throw std::invalid_argument("unusable client identifier");
  }
  // The identifier is data, never path syntax: '/', '?', '#' and '%' are
  // escaped. Letters, digits and '-' are left alone, so a UUID goes in as it is.
  return QString::fromLatin1(QUrl::toPercentEncoding(clientId));
}

namespace {

QString accountPath(const QString& clientId) {
  return QStringLiteral("/app/account/") + BillingApiService::clientIdSegment(clientId);
}

QString devicePath(const QString& clientId) {
  return QStringLiteral("/app/devices/") + BillingApiService::clientIdSegment(clientId);
}

}  // namespace

// Devices and account ----------------------------------------------------

QCoro::Task<BillingDevice> BillingApiService::registerDevice(QString clientId, QString fingerprint, QString name,
                                                             bool secondaryAccount, std::optional<QString> platform) {
  Json body = withClient(clientId);
  body["name"] = utf8(name);
  if (platform) body["platform"] = utf8(*platform);
  if (!fingerprint.isEmpty()) body["device_fingerprint"] = utf8(fingerprint);
  if (secondaryAccount) body["secondary_account"] = true;
  co_return BillingDevice::fromJson(co_await post(QStringLiteral("/app/devices"), std::move(body)));
}

QCoro::Task<BillingDevice> BillingApiService::getDeviceStatus(QString clientId) {
  co_return BillingDevice::fromJson(co_await get(devicePath(clientId)));
}

QCoro::Task<BillingAccount> BillingApiService::getAccount(QString clientId) {
  co_return BillingAccount::fromJson(co_await get(accountPath(clientId)));
}

QCoro::Task<BillingAccountDevice> BillingApiService::renameDevice(QString clientId, qint64 deviceId, QString name) {
  Json body = Json::object();
  body["name"] = utf8(name);
  const QString path = accountPath(clientId) + QStringLiteral("/devices/") + QString::number(deviceId);
  co_return BillingAccountDevice::fromJson(co_await patch(path, std::move(body)));
}

QCoro::Task<void> BillingApiService::deleteDevice(QString clientId, qint64 deviceId) {
  co_await del(accountPath(clientId) + QStringLiteral("/devices/") + QString::number(deviceId));
}

QCoro::Task<void> BillingApiService::deleteAccount(QString clientId) { co_await del(accountPath(clientId)); }

QCoro::Task<void> BillingApiService::logout(QString clientId) {
  co_await post(accountPath(clientId) + QStringLiteral("/logout"), Json::object());
}

QCoro::Task<void> BillingApiService::setPassword(QString clientId, QString password) {
  Json body = Json::object();
  body["password"] = utf8(password);
  co_await post(accountPath(clientId) + QStringLiteral("/password"), std::move(body));
}

QCoro::Task<bool> BillingApiService::emailCredentials(QString clientId, QString password) {
  Json body = Json::object();
  if (!password.isEmpty()) body["password"] = utf8(password);
  const Json answer = co_await post(accountPath(clientId) + QStringLiteral("/email-credentials"), std::move(body));
  co_return isTrue(answer, "sent");
}

QCoro::Task<void> BillingApiService::setContactEmail(QString clientId, QString email) {
  Json body = Json::object();
  body["email"] = utf8(email);
  co_await post(accountPath(clientId) + QStringLiteral("/set-contact-email"), std::move(body));
}

QCoro::Task<RecoverBoundResult> BillingApiService::recoverBound(QString clientId) {
  co_return RecoverBoundResult::fromJson(
      co_await post(accountPath(clientId) + QStringLiteral("/recover-bound"), Json::object()));
}

QCoro::Task<QString> BillingApiService::cabinetLoginUrl(QString clientId) {
  const Json answer = co_await post(accountPath(clientId) + QStringLiteral("/cabinet-login-token"), Json::object());
  co_return requiredText(answer, "login_url");
}

QCoro::Task<std::optional<QString>> BillingApiService::updateFsSettings(QString clientId,
                                                                        std::optional<QString> fsPassword,
                                                                        std::optional<QString> preferredFsRelay,
                                                                        std::optional<QString> uiLocale) {
  if (!fsPassword && !preferredFsRelay && !uiLocale) co_return std::nullopt;
  Json body = Json::object();
  if (fsPassword) body["fs_password"] = utf8(*fsPassword);
  if (uiLocale) body["ui_locale"] = utf8(*uiLocale);
  if (preferredFsRelay) body["preferred_fs_relay"] = utf8(*preferredFsRelay);
  const Json answer = co_await post(accountPath(clientId) + QStringLiteral("/fs-settings"), std::move(body));
  co_return optionalText(answer, "fs_dav_secret");
}

QCoro::Task<std::vector<BillingApiService::Json>> BillingApiService::getWebDavConnections(QString clientId) {
  co_return co_await getList(accountPath(clientId) + QStringLiteral("/webdav-connections"));
}

QCoro::Task<void> BillingApiService::putWebDavConnections(QString clientId, std::vector<Json> connections) {
  Json body = Json::object();
  body["connections"] = Json::array();
  for (Json& c : connections) body["connections"].push_back(std::move(c));
  co_await put(accountPath(clientId) + QStringLiteral("/webdav-connections"), std::move(body));
}

// Sign-in, linking and e-mail confirmation -------------------------------

QCoro::Task<AppLoginResult> BillingApiService::appLogin(QString clientId, QString email, QString password) {
  Json body = withClient(clientId);
  body["email"] = utf8(email);
  body["password"] = utf8(password);
  co_return AppLoginResult::fromJson(co_await post(QStringLiteral("/app/login"), std::move(body)));
}

QCoro::Task<LinkIdentityResult> BillingApiService::createAccount(QString clientId, QString password, QString username) {
  Json body = withClient(clientId);
  if (!username.isEmpty()) body["username"] = utf8(username);
  body["from_google"] = false;
  if (!password.isEmpty()) body["password"] = utf8(password);
  co_return LinkIdentityResult::fromJson(co_await post(QStringLiteral("/app/account/create"), std::move(body)));
}

QCoro::Task<QString> BillingApiService::suggestLogin() {
  co_return textOr(co_await get(QStringLiteral("/app/suggest-login")), "login", QString());
}

QCoro::Task<LinkIdentityResult> BillingApiService::linkIdentityByCode(QString clientId, QString code) {
  Json body = withClient(clientId);
  body["code"] = utf8(code);
  co_return LinkIdentityResult::fromJson(co_await post(QStringLiteral("/app/identity/link-by-code"), std::move(body)));
}

QCoro::Task<AppLinkCode> BillingApiService::linkRequest(QString clientId, QString deviceName) {
  Json body = withClient(clientId);
  if (!deviceName.isEmpty()) body["device_name"] = utf8(deviceName);
  body["platform"] = kAccountPlatformWord;
  co_return AppLinkCode::fromJson(co_await post(QStringLiteral("/app/link/request"), std::move(body)));
}

QCoro::Task<AppLinkCode> BillingApiService::linkOffer(QString clientId) {
  co_return AppLinkCode::fromJson(co_await post(QStringLiteral("/app/link/offer"), withClient(clientId)));
}

QCoro::Task<AppLinkPoll> BillingApiService::linkPoll(QString code, QString secret) {
  const QString path = QStringLiteral("/app/link/poll?code=") + queryComponent(code) + QStringLiteral("&secret=") +
                       queryComponent(secret);
  co_return AppLinkPoll::fromJson(co_await get(path));
}

QCoro::Task<std::optional<QString>> BillingApiService::confirmLogin(QString token) {
  Json body = Json::object();
  body["token"] = utf8(token);
  const Json answer = co_await post(QStringLiteral("/auth/confirm-login"), std::move(body));
  co_return optionalText(answer, "email");
}

QCoro::Task<ContactChangeResult> BillingApiService::confirmContactChange(QString token) {
  Json body = Json::object();
  body["token"] = utf8(token);
  co_return ContactChangeResult::fromJson(
      co_await post(QStringLiteral("/auth/confirm-contact-change"), std::move(body)));
}

QCoro::Task<void> BillingApiService::forgotPassword(QString email) {
  Json body = Json::object();
  body["email"] = utf8(email);
  co_await post(QStringLiteral("/auth/forgot"), std::move(body));
}

QCoro::Task<void> BillingApiService::resetPassword(QString newPassword, QString token) {
  Json body = Json::object();
  body["token"] = utf8(token);
  body["password"] = utf8(newPassword);
  co_await post(QStringLiteral("/auth/reset"), std::move(body));
}

// Servers and routing lists ----------------------------------------------

QCoro::Task<QList<AppServer>> BillingApiService::getServers() {
  QList<AppServer> servers;
  for (const Json& entry : co_await getList(QStringLiteral("/app/servers"))) {
    servers.append(AppServer::fromJson(entry));
  }
  co_return servers;
}

QCoro::Task<QString> BillingApiService::provisionDeviceOnNode(QString clientId, qint64 nodeId) {
  const QString path =
      devicePath(clientId) + QStringLiteral("/node/") + QString::number(nodeId) + QStringLiteral("/provision");
  co_return requiredText(co_await post(path, Json::object()), "config");
}

QCoro::Task<QString> BillingApiService::reprovisionDevice(QString clientId) {
  co_return requiredText(co_await post(devicePath(clientId) + QStringLiteral("/reprovision"), Json::object()),
                         "config");
}

QCoro::Task<void> BillingApiService::reportServerPings(std::vector<std::pair<QString, qint64>> pings) {
  static const QLatin1String prefix("managed-");
  Json list = Json::array();
  for (const auto& [serverId, ms] : pings) {
    if (!serverId.startsWith(prefix) || ms <= 0) continue;
    bool ok = false;
    const qint64 id = serverId.mid(prefix.size()).toLongLong(&ok);
    if (!ok) continue;
    Json entry = Json::object();
    entry["id"] = id;
    entry["ms"] = ms;
    list.push_back(std::move(entry));
  }
  if (list.empty()) co_return;
  Json body = Json::object();
  body["pings"] = std::move(list);
  try {
    co_await post(QStringLiteral("/app/servers/ping"), std::move(body));
  } catch (...) {
    // Ping reports are a hint for the service; losing one changes nothing here.
  }
}

QCoro::Task<QStringList> BillingApiService::getTrimmedList(QString path, const char* key) {
  QStringList items;
  for (const Json& entry : co_await getList(path)) {
    const QString item = textOr(entry, key, QString()).trimmed();
    if (!item.isEmpty()) items.append(item);
  }
  co_return items;
}

QCoro::Task<QStringList> BillingApiService::getRuDomains() {
  co_return co_await getTrimmedList(QStringLiteral("/app/ru-domains"), "domain");
}

QCoro::Task<QStringList> BillingApiService::getForceTunnel() {
  co_return co_await getTrimmedList(QStringLiteral("/app/force-tunnel"), "item");
}

QCoro::Task<QList<RuApp>> BillingApiService::getRuApps() {
  QList<RuApp> apps;
  for (const Json& entry : co_await getList(QStringLiteral("/app/ru-apps"))) {
    RuApp app = RuApp::fromJson(entry);
    if (!app.package.isEmpty()) apps.append(std::move(app));
  }
  co_return apps;
}

QCoro::Task<QList<FsRelay>> BillingApiService::getFsRelays() {
  QList<FsRelay> relays;
  for (const Json& entry : co_await getList(QStringLiteral("/app/fs-relays"))) {
    FsRelay relay = FsRelay::fromJson(entry);
    if (!relay.host.isEmpty()) relays.append(std::move(relay));
  }
  co_return relays;
}

QCoro::Task<SystemMessage> BillingApiService::fetchSystemMessage() {
  co_return SystemMessage::fromJson(co_await get(QStringLiteral("/app/system-message")));
}

}  // namespace ql
