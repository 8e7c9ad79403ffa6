#pragma once

#include "tests/fakes/account_service/stand_in_router.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace ql::fake {

// A device as the stand-in keeps it, keyed by the client identifier.
struct StoredDevice {
  qint64 id = 0;
  QString clientId;
  QString name;
  QString platform;
  QString fingerprint;
  QString ip = QStringLiteral("127.0.0.1");
  QString status = QStringLiteral("active");
  QString publicKey;
  std::optional<QString> config;
  QString createdAt = QStringLiteral("2026-01-01T00:00:00Z");
  QString accountEmail;  // empty while the device is not signed in
};

struct StoredAccount {
  QString email;
  QString password;
  std::optional<QString> contactEmail;
  bool isAdmin = false;
  std::optional<QString> fsDavSecret;
  std::optional<QString> uiLocale;
  std::optional<QString> preferredFsRelay;
  std::optional<QString> fsPassword;
  Json webdavConnections = Json::array();
};

// A code one device shows and another uses.
struct StoredLinkCode {
  QString code;
  QString secret;
  QString clientId;       // the device that asked for the code
  QString deviceName;     // the name it gave
  bool offer = false;     // offered by a signed-in device (used with link-by-code)
  QString approvedEmail;  // set when the code has been accepted
};

// Everything the stand-in knows. Tests read and change it directly.
class AccountStore {
 public:
  AccountStore();

  std::map<QString, StoredDevice> devices;    // by client identifier
  std::map<QString, StoredAccount> accounts;  // by e-mail / login
  std::map<QString, StoredLinkCode> linkCodes;
  std::map<QString, QString> loginTokens;          // confirm-login token -> e-mail
  std::map<QString, QString> contactChangeTokens;  // token -> new contact address
  std::map<QString, QString> resetTokens;          // password-reset token -> e-mail
  QString suggestedLogin = QStringLiteral("user-4821");

  Json servers = Json::array();
  Json ruDomains = Json::array();
  Json forceTunnel = Json::array();
  Json ruApps = Json::array();
  Json fsRelays = Json::array();
  Json systemMessage = Json::object();
  std::vector<Json> pingReports;
  // How often each device (client identifier) had each node provisioned.
  std::map<std::pair<QString, qint64>, int> provisions;

  // Every list answer becomes [].
  void emptyAllLists();

  StoredDevice* device(const QString& clientId);
  StoredAccount* accountOf(const QString& clientId);
  StoredAccount& addAccount(const QString& email, const QString& password);
  StoredDevice& ensureDevice(const QString& clientId);

  Json deviceJson(const StoredDevice& device) const;
  Json accountJson(const StoredAccount& account, const QString& currentClientId) const;
  Json accountDeviceJson(const StoredDevice& device, const QString& currentClientId) const;
  // The answer of a sign-in: binds the device to the account.
  Json signIn(const QString& clientId, StoredAccount& account);
  QString newToken(const char* kind);

 private:
  qint64 nextDeviceId_ = 1;
  int nextToken_ = 1;
};

// One file per area of the API; each adds its routes.
void addDeviceRoutes(Router& router, AccountStore& store);
void addAccountRoutes(Router& router, AccountStore& store);
void addSignInRoutes(Router& router, AccountStore& store);
void addServerRoutes(Router& router, AccountStore& store);

}  // namespace ql::fake
