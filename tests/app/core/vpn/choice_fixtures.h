#pragma once

// Stand-ins for what server picking reads: a measurer answering from a table,
// a random source that hands out the draws a test scripts, and short server
// factories.

#include "app/core/models/server.h"
#include "app/core/network/billing_api_exception.h"
#include "app/core/util/errors.h"
#include "app/core/util/random_source.h"
#include "app/core/vpn/auto_server_choice.h"
#include "app/core/vpn/server_ping.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql::test {

// Answers by host from `table` (absent: a failed measurement) and records
// every host asked, in order. With `delayMs` each answer comes that late, so
// concurrent measurements overlap.
class TableMeasurer final : public PingMeasurer {
 public:
  std::map<std::string, PingMs> table;
  std::vector<std::string> asked;
  int delayMs = 0;
  int inFlight = 0;
  int mostInFlight = 0;

  QCoro::Task<PingMs> measure(std::string host, std::int64_t /*port*/) override {
    asked.push_back(host);
    ++inFlight;
    mostInFlight = std::max(mostInFlight, inFlight);
    if (delayMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    --inFlight;
    const auto it = table.find(host);
    co_return it == table.end() ? PingMs{} : it->second;
  }
};

// Hands out the scripted draws in order (0 once they run out) and records
// the bound of every draw.
class ScriptedRandom final : public RandomSource {
 public:
  std::deque<std::uint64_t> draws;
  std::vector<std::uint64_t> bounds;

  std::uint64_t below(std::uint64_t bound) override {
    bounds.push_back(bound);
    std::uint64_t r = 0;
    if (!draws.empty()) {
      r = draws.front();
      draws.pop_front();
    }
    return r;
  }
};

inline Server vless(std::string id, std::string address = "", std::int64_t port = 443) {
  if (address.empty()) address = id + ".example";
  return Server::vless({.id = id, .name = id, .address = address, .port = port, .uuid = "u"});
}
inline Server wireGuard(std::string id, std::string address = "", std::int64_t port = 51820) {
  if (address.empty()) address = id + ".example";
  return Server::wireGuard(
      {.id = id, .name = id, .address = address, .port = port, .privateKey = "k", .peerPublicKey = "p"});
}
inline Server hysteria2(std::string id, std::string address = "", std::int64_t port = 443) {
  if (address.empty()) address = id + ".example";
  return Server::hysteria2({.id = id, .name = id, .address = address, .port = port, .password = "p"});
}
inline Server tuic(std::string id, std::string address = "", std::int64_t port = 443) {
  if (address.empty()) address = id + ".example";
  return Server::tuic({.id = id, .name = id, .address = address, .port = port, .uuid = "u", .password = "p"});
}
inline Server shadowsocks(std::string id, std::string address = "", std::int64_t port = 8388) {
  if (address.empty()) address = id + ".example";
  return Server::shadowsocks(
      {.id = id, .name = id, .address = address, .port = port, .method = "aes-128-gcm", .password = "p"});
}
inline Server trojan(std::string id, std::string address = "", std::int64_t port = 443) {
  if (address.empty()) address = id + ".example";
  return Server::trojan({.id = id, .name = id, .address = address, .port = port, .password = "p"});
}
inline Server vmess(std::string id, std::string address = "", std::int64_t port = 443) {
  if (address.empty()) address = id + ".example";
  return Server::vmess({.id = id, .name = id, .address = address, .port = port, .uuid = "u"});
}

// What the automatic choice reads, as plain fields a test sets.
class FakeChoiceInputs final : public AutoChoiceInputs {
 public:
  std::set<std::string> own, ru, nonForeign, whitelist, proxy, dead;
  std::map<std::string, std::string> groups;
  std::vector<Server> stored;
  bool damaged = false;  // the stored list cannot be read
  std::optional<std::string> choice;
  std::optional<QList<AppServer>> offer;  // none: the request fails
  std::optional<std::string> key;
  std::map<std::string, std::string> remembered;
  int offerRequests = 0;

  std::set<std::string> ownServerIds() const override { return own; }
  std::set<std::string> ruServerIds() const override { return ru; }
  std::set<std::string> nonForeignServerIds() const override { return nonForeign; }
  std::set<std::string> whitelistServerIds() const override { return whitelist; }
  std::set<std::string> proxyServerIds() const override { return proxy; }
  std::map<std::string, std::string> serverGroups() const override { return groups; }
  std::set<std::string> deadServerIds() const override { return dead; }
  std::vector<Server> storedServers() const override { return damaged ? std::vector<Server>{} : stored; }
  QCoro::Task<std::vector<Server>> loadServers() override {
    if (damaged) throw FormatError("the stored server list is damaged");
    co_return std::vector<Server>(stored);
  }
  std::optional<std::string> currentChoice() const override { return choice; }
  std::optional<std::string> rememberedServerId(const std::string& k) const override {
    const auto it = remembered.find(k);
    return it == remembered.end() ? std::optional<std::string>() : std::optional<std::string>(it->second);
  }
  QCoro::Task<QList<AppServer>> offeredServers() override {
    ++offerRequests;
    if (!offer) throw BillingApiException(QStringLiteral("Сервер недоступен"));
    // A copy: co_return of the member itself would move it away.
    co_return QList<AppServer>(*offer);
  }
  QCoro::Task<std::optional<std::string>> networkKey() override { co_return key; }
};

// An entry of the account service's server list.
inline AppServer offered(qint64 id, qint64 weight = 1, QString kind = QStringLiteral("config"),
                         bool perDevice = false) {
  AppServer s;
  s.id = id;
  s.weight = weight;
  s.kind = kind;
  s.perDevice = perDevice;
  return s;
}

}  // namespace ql::test
