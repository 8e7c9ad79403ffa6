#pragma once

#include "app/core/network/account_link_records.h"
#include "app/core/network/billing_api_exception.h"
#include "app/core/network/billing_api_settings.h"
#include "app/core/network/billing_records.h"
#include "app/core/network/billing_transport_state.h"
#include "app/core/state/lifetime.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace ql {

// The application's one client of the account service's REST API.
//
// Transport: requests go to one of two bases. Before any request of the
// process has been answered, reads race both bases and the first to answer
// becomes the base; afterwards requests try the current base, then the other
// one. Identical reads in flight share one request. Every failure arrives as
// BillingApiException with a fixed Russian text (or BillingFormatError when an
// answer has the wrong shape).
//
// Writes (POST, PATCH, PUT, DELETE) move on to the other base only when the
// first certainly did not receive them (the connection or the TLS handshake
// failed); after a time-out or a broken exchange the service may already have
// applied them, so the error is reported instead of sending them twice.
//
// No request carries credentials in headers; client identifiers travel in
// paths, percent-encoded so they cannot change the path (a UUID needs no
// escape and goes in as it is).
// The platform word the account service is told (device registration and
// link requests): part of its contract, so the same word on every system
// this client runs on, and one constant so the two requests cannot drift.
inline constexpr const char* kAccountPlatformWord = "windows";

class BillingApiService {
 public:
  using Json = nlohmann::ordered_json;

  // `state` is the base choice and the reads in flight; by default the one
  // shared by the whole process.
  explicit BillingApiService(BillingApiSettings settings = {}, std::shared_ptr<BillingTransportState> state = nullptr);
  ~BillingApiService();
  BillingApiService(const BillingApiService&) = delete;
  BillingApiService& operator=(const BillingApiService&) = delete;

  const BillingApiSettings& settings() const { return settings_; }
  const BillingTransportState& state() const { return *state_; }

  // Devices and account.
  QCoro::Task<BillingDevice> registerDevice(QString clientId, QString fingerprint, QString name, bool secondaryAccount,
                                            std::optional<QString> platform = std::nullopt);
  QCoro::Task<BillingDevice> getDeviceStatus(QString clientId);
  QCoro::Task<BillingAccount> getAccount(QString clientId);
  QCoro::Task<BillingAccountDevice> renameDevice(QString clientId, qint64 deviceId, QString name);
  QCoro::Task<void> deleteDevice(QString clientId, qint64 deviceId);
  QCoro::Task<void> deleteAccount(QString clientId);
  QCoro::Task<void> logout(QString clientId);
  QCoro::Task<void> setPassword(QString clientId, QString password);
  QCoro::Task<bool> emailCredentials(QString clientId, QString password);
  QCoro::Task<void> setContactEmail(QString clientId, QString email);
  QCoro::Task<RecoverBoundResult> recoverBound(QString clientId);
  QCoro::Task<QString> cabinetLoginUrl(QString clientId);
  // Sends only the settings given; with none given, sends nothing.
  QCoro::Task<std::optional<QString>> updateFsSettings(QString clientId,
                                                       std::optional<QString> fsPassword = std::nullopt,
                                                       std::optional<QString> preferredFsRelay = std::nullopt,
                                                       std::optional<QString> uiLocale = std::nullopt);
  QCoro::Task<std::vector<Json>> getWebDavConnections(QString clientId);
  QCoro::Task<void> putWebDavConnections(QString clientId, std::vector<Json> connections);

  // Sign-in, linking and e-mail confirmation.
  QCoro::Task<AppLoginResult> appLogin(QString clientId, QString email, QString password);
  QCoro::Task<LinkIdentityResult> createAccount(QString clientId, QString password, QString username);
  QCoro::Task<QString> suggestLogin();
  QCoro::Task<LinkIdentityResult> linkIdentityByCode(QString clientId, QString code);
  QCoro::Task<AppLinkCode> linkRequest(QString clientId, QString deviceName);
  QCoro::Task<AppLinkCode> linkOffer(QString clientId);
  QCoro::Task<AppLinkPoll> linkPoll(QString code, QString secret);
  QCoro::Task<std::optional<QString>> confirmLogin(QString token);
  QCoro::Task<ContactChangeResult> confirmContactChange(QString token);
  QCoro::Task<void> forgotPassword(QString email);
  QCoro::Task<void> resetPassword(QString newPassword, QString token);

  // Servers and routing lists.
  QCoro::Task<QList<AppServer>> getServers();
  QCoro::Task<QString> provisionDeviceOnNode(QString clientId, qint64 nodeId);
  QCoro::Task<QString> reprovisionDevice(QString clientId);
  // Pings are (server id, milliseconds) in the caller's order. Never fails.
  QCoro::Task<void> reportServerPings(std::vector<std::pair<QString, qint64>> pings);
  QCoro::Task<QStringList> getRuDomains();
  QCoro::Task<QStringList> getForceTunnel();
  QCoro::Task<QList<RuApp>> getRuApps();
  QCoro::Task<QList<FsRelay>> getFsRelays();
  QCoro::Task<SystemMessage> fetchSystemMessage();

  // The path segment a client identifier becomes.
  static QString clientIdSegment(const QString& clientId);

 private:
  QCoro::Task<Json> get(QString path);
  QCoro::Task<std::vector<Json>> getList(QString path);
  QCoro::Task<Json> post(QString path, Json body);
  QCoro::Task<Json> patch(QString path, Json body);
  QCoro::Task<Json> put(QString path, Json body);
  QCoro::Task<void> del(QString path);

  QCoro::Task<BillingResponse> sendGet(QString path);
  QCoro::Task<BillingResponse> sendRaced(QString path);
  QCoro::Task<BillingResponse> send(QByteArray verb, QString path, QByteArray body);

  QCoro::Task<QStringList> getTrimmedList(QString path, const char* key);

  QString otherBase(const QString& base) const;

  BillingApiSettings settings_;
  std::shared_ptr<BillingTransportState> state_;
  std::unique_ptr<QNetworkAccessManager> nam_;
  // A request resumes from the event loop after its answer, possibly after
  // this service went (an account slot switched away): from its wait on,
  // it uses its own copy of the transport state, and it starts no further
  // attempt once its token says the service went.
  Lifetime life_;
};

}  // namespace ql
