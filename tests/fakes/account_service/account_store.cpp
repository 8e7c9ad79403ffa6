/*
 * Holds the service's data in memory and renders it as the JSON the routes send. Devices are found
 * by client id and accounts by e-mail address; what links them is the address text kept in the
 * device, so the way to an account leads through a device. Signing in sets that link, and clearing
 * the text undoes it. Device ids and token numbers come from counters that go up with each use, so
 * results are repeatable for a given order of calls.
 */
#include "tests/fakes/account_service/account_store.h"

namespace ql::fake {
namespace {

std::string s(const QString& text) { return text.toStdString(); }

Json entry(const char* key, const char* value) {
  Json e = Json::object();
  e[key] = value;
  return e;
}

}  // namespace

// The starting lists are uneven: some servers lack keys that others have, and " Europe " and "
// vk.com " carry spaces, so a client reading them meets both.
AccountStore::AccountStore() {
  servers = Json::parse(R"([
    {"id": 1, "name": "Amsterdam", "kind": "config", "weight": 3, "region": "nl",
     "is_foreign": true, "group": " Europe ",
     "config": "vless://11111111-2222-3333-4444-555555555555@192.0.2.10:443?security=reality#Amsterdam"},
    {"id": 2, "name": "Moscow", "kind": "config_ru", "region": "ru",
     "config": "trojan://secret@198.51.100.7:443#Moscow"},
    {"id": 3, "name": "Personal", "kind": "config", "per_device": true, "is_whitelist": false}
  ])");
  ruDomains = Json::array({entry("domain", "yandex.ru"), entry("domain", " vk.com ")});
  forceTunnel = Json::array({entry("item", "10.20.0.0/16")});
  ruApps = Json::array({entry("package", "ru.sberbank.online"), entry("package", "ru.gosuslugi")});
  Json relay = Json::object();
  relay["host"] = "relay1.example.test";
  relay["region"] = "eu";
  relay["weight"] = 2;
  fsRelays = Json::array({relay});
  systemMessage = Json::parse(R"({"active": false, "text": "", "id": 0})");
}

// Sets empty arrays rather than null, so the answers remain lists. Accounts, devices and the
// system message stay, and an account added later is not affected.
void AccountStore::emptyAllLists() {
  servers = Json::array();
  ruDomains = Json::array();
  forceTunnel = Json::array();
  ruApps = Json::array();
  fsRelays = Json::array();
  for (auto& [email, account] : accounts) account.webdavConnections = Json::array();
}

// A lookup that does not create anything. The pointer leads into the store, so changes made
// through it are kept.
StoredDevice* AccountStore::device(const QString& clientId) {
  auto it = devices.find(clientId);
  return it == devices.end() ? nullptr : &it->second;
}

// Null in three cases: the device is unknown, it is signed out, or its address no longer has an
// account.
StoredAccount* AccountStore::accountOf(const QString& clientId) {
  StoredDevice* d = device(clientId);
  if (!d || d->accountEmail.isEmpty()) return nullptr;
  auto it = accounts.find(d->accountEmail);
  return it == accounts.end() ? nullptr : &it->second;
}

StoredAccount& AccountStore::addAccount(const QString& email, const QString& password) {
  // An address already present is reused: its password is replaced and its other settings remain.
  StoredAccount& account = accounts[email];
  account.email = email;
  account.password = password;
  return account;
}

StoredDevice& AccountStore::ensureDevice(const QString& clientId) {
  StoredDevice& d = devices[clientId];
  // Id 0 marks an entry that the line above has just created. A known device is returned
  // unchanged, so its id and configuration stay the same across calls.
  if (d.id == 0) {
    d.id = nextDeviceId_++;
    d.clientId = clientId;
    d.publicKey = QStringLiteral("pk-") + QString::number(d.id);
    d.config = QStringLiteral(
                   "[Interface]\nPrivateKey = test-key\nAddress = 10.8.0.%1/32\n\n[Peer]\n"
                   "PublicKey = test-peer\nEndpoint = 192.0.2.1:51820\nAllowedIPs = 0.0.0.0/0\n")
                   .arg(d.id + 1);
  }
  return d;
}

Json AccountStore::deviceJson(const StoredDevice& d) const {
  Json j = Json::object();
  j["device_id"] = d.id;
  j["client_id"] = s(d.clientId);
  j["ip"] = s(d.ip);
  j["public_key"] = s(d.publicKey);
  j["status"] = s(d.status);
  // An absent value leaves the key out instead of sending null.
  if (d.config) j["config"] = s(*d.config);
  if (!d.accountEmail.isEmpty()) j["account_email"] = s(d.accountEmail);
  return j;
}

Json AccountStore::accountDeviceJson(const StoredDevice& d, const QString& currentClientId) const {
  Json j = Json::object();
  j["device_id"] = d.id;
  if (!d.name.isEmpty()) j["name"] = s(d.name);
  j["ip"] = s(d.ip);
  // Depends on who asks: the same device is current in its own list and not in another device's.
  j["is_current"] = d.clientId == currentClientId;
  j["status"] = s(d.status);
  j["created_at"] = s(d.createdAt);
  return j;
}

Json AccountStore::accountJson(const StoredAccount& a, const QString& currentClientId) const {
  Json j = Json::object();
  j["email"] = s(a.email);
  if (a.contactEmail) j["contact_email"] = s(*a.contactEmail);
  j["has_password"] = !a.password.isEmpty();
  j["is_admin"] = a.isAdmin;
  if (a.fsDavSecret) j["fs_dav_secret"] = s(*a.fsDavSecret);
  if (a.uiLocale) j["ui_locale"] = s(*a.uiLocale);
  if (a.preferredFsRelay) j["preferred_fs_relay"] = s(*a.preferredFsRelay);
  j["display_name"] = s(a.email);
  j["devices"] = Json::array();
  // The account keeps no list of its devices, so they are collected by comparing addresses.
  for (const auto& [clientId, d] : devices) {
    if (d.accountEmail == a.email) j["devices"].push_back(accountDeviceJson(d, currentClientId));
  }
  return j;
}

Json AccountStore::signIn(const QString& clientId, StoredAccount& account) {
  StoredDevice& d = ensureDevice(clientId);
  // Overwrites any earlier link, so a device signed in elsewhere moves to this account.
  d.accountEmail = account.email;
  Json j = Json::object();
  j["device"] = deviceJson(d);
  j["account_email"] = s(account.email);
  j["access_token"] = s(newToken("access"));
  j["refresh_token"] = s(newToken("refresh"));
  return j;
}

QString AccountStore::newToken(const char* kind) {
  // One counter serves every kind: at 5, a sign-in yields "access-5" and "refresh-6".
  return QString::fromLatin1(kind) + QStringLiteral("-") + QString::number(nextToken_++);
}

}  // namespace ql::fake
