#include "app/core/myserver/self_server_repository.h"

#include "app/core/myserver/record_json.h"
#include "app/core/settings/setting_list.h"
#include "app/core/storage/storage_error.h"
#include "app/core/util/errors.h"

#include <QLoggingCategory>

#include <algorithm>
#include <utility>
#include <vector>

namespace ql {
namespace {

Q_LOGGING_CATEGORY(lcMyServer, "ql.myserver")

using settings::kSelfServerParams;
using settings::kSelfServerWgParams;

// The stored record as a JSON object; none when it is missing, empty, not
// JSON or not an object.
std::optional<OrderedJson> readRecord(const std::optional<std::string>& text) {
  if (!text || text->empty() || textNestsDeeperThan(*text, kMaxJsonNesting)) return std::nullopt;
  OrderedJson json = OrderedJson::parse(*text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  return json;
}

std::string idText(std::string_view id) { return std::string(id); }

// For the optional texts whose setters take the empty text as none.
std::optional<std::string> noneIfEmpty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

// `entries` with the id's value put, or the id removed for none or the
// empty text.
IdValueEntries changed(IdValueEntries entries, std::string_view id, std::optional<std::string> value) {
  if (value && !value->empty()) {
    entries.put(std::string(id), std::move(*value));
  } else {
    entries.remove(id);
  }
  return entries;
}

// ---- WireGuard secrets: {"privateKey": ..., "peers": [{"publicKey",
// "privateKey", "presharedKey"}, ...]}, peers in the record's order. ----

struct PeerSecrets {
  std::string publicKey;
  std::string privateKey;
  std::string presharedKey;
};

struct WgSecrets {
  std::string privateKey;
  std::vector<PeerSecrets> peers;
};

WgSecrets secretsOf(const SelfServerWgParams& params) {
  WgSecrets s{params.privateKey, {}};
  for (const WgPeer& peer : params.peers) s.peers.push_back({peer.publicKey, peer.privateKey, peer.presharedKey});
  return s;
}

bool anySecret(const WgSecrets& s) {
  return !s.privateKey.empty() || std::any_of(s.peers.begin(), s.peers.end(), [](const PeerSecrets& p) {
    return !p.privateKey.empty() || !p.presharedKey.empty();
  });
}

std::string encodeSecrets(const WgSecrets& s) {
  OrderedJson peers = OrderedJson::array();
  for (const PeerSecrets& p : s.peers) {
    peers.push_back({{"publicKey", p.publicKey}, {"privateKey", p.privateKey}, {"presharedKey", p.presharedKey}});
  }
  return myserver::compact(OrderedJson{{"privateKey", s.privateKey}, {"peers", std::move(peers)}});
}

// Text that does not read as secrets gives none (and a warning): the keys
// it held are lost, which the caller sees as keys not made yet.
WgSecrets decodeSecrets(const std::string& text) {
  WgSecrets s;
  const OrderedJson json =
      textNestsDeeperThan(text, kMaxJsonNesting) ? OrderedJson() : OrderedJson::parse(text, nullptr, false);
  try {
    myserver::requireObject(json, "WireGuard keys");
    myserver::readText(json, "privateKey", s.privateKey, "WireGuard keys");
    if (auto it = json.find("peers"); it != json.end() && it->is_array()) {
      for (const OrderedJson& entry : *it) {
        PeerSecrets p;
        myserver::requireObject(entry, "WireGuard peer keys");
        myserver::readText(entry, "publicKey", p.publicKey, "WireGuard peer keys");
        myserver::readText(entry, "privateKey", p.privateKey, "WireGuard peer keys");
        myserver::readText(entry, "presharedKey", p.presharedKey, "WireGuard peer keys");
        s.peers.push_back(std::move(p));
      }
    }
  } catch (const TypeError& e) {
    qCWarning(lcMyServer) << "the stored WireGuard keys cannot be read:" << e.what();
    return {};
  }
  return s;
}

// Fills the keys the record does not carry itself; each stored peer entry
// serves the first peer with its public key that has not taken one yet.
void fillSecrets(SelfServerWgParams& params, const WgSecrets& stored) {
  if (params.privateKey.empty()) params.privateKey = stored.privateKey;
  std::vector<bool> used(stored.peers.size(), false);
  for (WgPeer& peer : params.peers) {
    for (std::size_t i = 0; i < stored.peers.size(); ++i) {
      if (used[i] || stored.peers[i].publicKey != peer.publicKey) continue;
      used[i] = true;
      if (peer.privateKey.empty()) peer.privateKey = stored.peers[i].privateKey;
      if (peer.presharedKey.empty()) peer.presharedKey = stored.peers[i].presharedKey;
      break;
    }
  }
}

// The record without the fields secure storage keeps.
OrderedJson withoutSecrets(OrderedJson record) {
  record.erase("privateKey");
  if (auto it = record.find("peers"); it != record.end() && it->is_array()) {
    for (OrderedJson& peer : *it) {
      if (!peer.is_object()) continue;
      peer.erase("privateKey");
      peer.erase("presharedKey");
    }
  }
  return record;
}

}  // namespace

SelfServerRepository::SelfServerRepository(PrefsStore& prefs, SecureStore& secure) : prefs_(prefs), secure_(secure) {}

// ---- Parameters ----

QCoro::Task<SelfServerParams> SelfServerRepository::load() {
  return queue_.run([this] { return loadNow(); });
}

QCoro::Task<void> SelfServerRepository::save(SelfServerParams params) {
  return queue_.run([this, params = std::move(params)] { return saveNow(params); });
}

QCoro::Task<SelfServerWgParams> SelfServerRepository::loadWg() {
  return queue_.run([this] { return loadWgNow(); });
}

QCoro::Task<void> SelfServerRepository::saveWg(SelfServerWgParams params) {
  return queue_.run([this, params = std::move(params)] { return saveWgNow(params); });
}

QCoro::Task<SelfServerParams> SelfServerRepository::loadNow() {
  const std::string secretKey(settings::kSelfServerPrivateKey.key);
  const std::optional<std::string> text = kSelfServerParams.read(prefs_);
  const std::optional<OrderedJson> record = readRecord(text);
  if (!record) co_return SelfServerParams{};
  SelfServerParams params;
  try {
    params = SelfServerParams::fromJson(*record);
  } catch (const TypeError& e) {
    qCWarning(lcMyServer) << "the stored VLESS server parameters cannot be read; using the defaults:" << e.what();
    co_return SelfServerParams{};
  }
  if (params.privateKey.empty()) {
    params.privateKey = (co_await secure_.read(secretKey)).value_or("");
    co_return params;
  }
  // An older version kept the key in the record: it wins, and moves to
  // secure storage. Should that fail, the plain copy stays for the next load.
  try {
    co_await secure_.write(secretKey, params.privateKey);
  } catch (const StorageError& e) {
    qCWarning(lcMyServer) << "cannot move the VLESS server key to secure storage:" << e.what();
    co_return params;
  }
  // Unless a save replaced the record meanwhile.
  if (kSelfServerParams.read(prefs_) == text) {
    (void)kSelfServerParams.write(prefs_, myserver::compact(withoutSecrets(*record)));
  }
  co_return params;
}

QCoro::Task<void> SelfServerRepository::saveNow(SelfServerParams params) {
  const std::string secretKey(settings::kSelfServerPrivateKey.key);
  if (params.privateKey.empty()) {
    co_await secure_.remove(secretKey);
  } else {
    co_await secure_.write(secretKey, params.privateKey);
  }
  (void)kSelfServerParams.write(prefs_, myserver::compact(withoutSecrets(params.toJson())));
}

QCoro::Task<SelfServerWgParams> SelfServerRepository::loadWgNow() {
  const std::string secretKey(settings::kSelfServerWgSecrets.key);
  const std::optional<std::string> text = kSelfServerWgParams.read(prefs_);
  const std::optional<OrderedJson> record = readRecord(text);
  if (!record) co_return SelfServerWgParams{};
  SelfServerWgParams params;
  try {
    params = SelfServerWgParams::fromJson(*record);
  } catch (const TypeError& e) {
    qCWarning(lcMyServer) << "the stored WireGuard server parameters cannot be read; using the defaults:" << e.what();
    co_return SelfServerWgParams{};
  }
  // Records written here carry no keys: any key in it is an older
  // version's inline copy, which wins over the stored one.
  const bool inlineKeys = anySecret(secretsOf(params));
  std::optional<std::string> stored;
  try {
    stored = co_await secure_.read(secretKey);
  } catch (const StorageError& e) {
    if (!inlineKeys) throw;
    // The inline keys still serve; nothing moves until the store answers,
    // so the stored keys of other peers are not written over.
    qCWarning(lcMyServer) << "cannot read the WireGuard keys from secure storage:" << e.what();
    co_return params;
  }
  if (stored) fillSecrets(params, decodeSecrets(*stored));
  if (!inlineKeys) co_return params;
  try {
    co_await secure_.write(secretKey, encodeSecrets(secretsOf(params)));
  } catch (const StorageError& e) {
    qCWarning(lcMyServer) << "cannot move the WireGuard keys to secure storage:" << e.what();
    co_return params;
  }
  if (kSelfServerWgParams.read(prefs_) == text) {
    (void)kSelfServerWgParams.write(prefs_, myserver::compact(withoutSecrets(*record)));
  }
  co_return params;
}

QCoro::Task<void> SelfServerRepository::saveWgNow(SelfServerWgParams params) {
  const std::string secretKey(settings::kSelfServerWgSecrets.key);
  const WgSecrets secrets = secretsOf(params);
  if (anySecret(secrets)) {
    co_await secure_.write(secretKey, encodeSecrets(secrets));
  } else {
    co_await secure_.remove(secretKey);
  }
  (void)kSelfServerWgParams.write(prefs_, myserver::compact(withoutSecrets(params.toJson())));
}

// ---- Flags and addresses ----

bool SelfServerRepository::wanted() const { return settings::kSelfServerWanted.read(prefs_); }
PrefsWrite SelfServerRepository::setWanted(bool wanted) { return settings::kSelfServerWanted.write(prefs_, wanted); }
bool SelfServerRepository::autostart() const { return settings::kSelfServerAutostart.read(prefs_); }
PrefsWrite SelfServerRepository::setAutostart(bool autostart) {
  return settings::kSelfServerAutostart.write(prefs_, autostart);
}
bool SelfServerRepository::wgWanted() const { return settings::kSelfServerWgWanted.read(prefs_); }
PrefsWrite SelfServerRepository::setWgWanted(bool wanted) {
  return settings::kSelfServerWgWanted.write(prefs_, wanted);
}
bool SelfServerRepository::wgAutostart() const { return settings::kSelfServerWgAutostart.read(prefs_); }
PrefsWrite SelfServerRepository::setWgAutostart(bool autostart) {
  return settings::kSelfServerWgAutostart.write(prefs_, autostart);
}

std::optional<std::string> SelfServerRepository::externalHost() const {
  return settings::kSelfServerExternalHost.read(prefs_);
}
PrefsWrite SelfServerRepository::setExternalHost(std::optional<std::string> host) {
  return settings::kSelfServerExternalHost.write(prefs_, noneIfEmpty(std::move(host)));
}
bool SelfServerRepository::externalHostTyped() const { return settings::kSelfServerExternalHostTyped.read(prefs_); }
PrefsWrite SelfServerRepository::setExternalHostTyped(bool typed) {
  return settings::kSelfServerExternalHostTyped.write(prefs_, typed);
}
std::optional<std::string> SelfServerRepository::homeRouteServerId() const {
  return settings::kSelfServerHomeRoute.read(prefs_);
}
PrefsWrite SelfServerRepository::setHomeRouteServerId(std::optional<std::string> id) {
  return settings::kSelfServerHomeRoute.write(prefs_, noneIfEmpty(std::move(id)));
}
std::optional<std::string> SelfServerRepository::localServerId() const {
  return settings::kSelfServerLocalServerId.read(prefs_);
}
PrefsWrite SelfServerRepository::setLocalServerId(std::optional<std::string> id) {
  return settings::kSelfServerLocalServerId.write(prefs_, noneIfEmpty(std::move(id)));
}

// ---- Lists ----

StringList SelfServerRepository::internetRouteServerIds() const {
  return settings::kSelfServerInternetRouteIds.read(prefs_);
}

PrefsWrite SelfServerRepository::setInternetRouteEnabled(std::string_view id, bool enabled) {
  StringList ids;
  for (std::string& stored : internetRouteServerIds()) {
    if (std::find(ids.begin(), ids.end(), stored) == ids.end()) ids.push_back(std::move(stored));
  }
  const auto at = std::find(ids.begin(), ids.end(), id);
  if (enabled && at == ids.end()) ids.push_back(idText(id));
  if (!enabled && at != ids.end()) ids.erase(at);
  return settings::kSelfServerInternetRouteIds.write(prefs_, std::move(ids));
}

StringList SelfServerRepository::myServerIds() const { return settings::kSelfServerMyServerIds.read(prefs_); }

PrefsWrite SelfServerRepository::markMyServer(std::string_view id) {
  StringList ids = myServerIds();
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return prefs_.flush();
  ids.push_back(idText(id));
  return settings::kSelfServerMyServerIds.write(prefs_, std::move(ids));
}

PrefsWrite SelfServerRepository::unmarkMyServer(std::string_view id) {
  StringList ids = myServerIds();
  if (auto at = std::find(ids.begin(), ids.end(), id); at != ids.end()) ids.erase(at);
  (void)settings::kSelfServerMyServerIds.write(prefs_, std::move(ids));
  (void)setLanSubnet(id, std::nullopt);
  (void)setLanProbe(id, std::nullopt);
  if (homeRouteServerId() == id) (void)setHomeRouteServerId(std::nullopt);
  // Writes finish in order, so the last one finishing means all have.
  return setInternetRouteEnabled(id, false);
}

IdValueEntries SelfServerRepository::lanSubnets() const {
  return IdValueEntries::parse(settings::kSelfServerLanSubnets.read(prefs_));
}

IdValueEntries SelfServerRepository::lanProbes() const {
  return IdValueEntries::parse(settings::kSelfServerLanProbes.read(prefs_));
}

PrefsWrite SelfServerRepository::setLanSubnet(std::string_view id, std::optional<std::string> subnet) {
  return settings::kSelfServerLanSubnets.write(prefs_, changed(lanSubnets(), id, std::move(subnet)).format());
}

PrefsWrite SelfServerRepository::setLanProbe(std::string_view id, std::optional<std::string> probe) {
  return settings::kSelfServerLanProbes.write(prefs_, changed(lanProbes(), id, std::move(probe)).format());
}

}  // namespace ql
