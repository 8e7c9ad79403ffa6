#pragma once

// What the server list shows, as a flat list of rows: the foreign section
// (ungrouped servers first, then one run per group) and the domestic
// section. Pure, so the order rules are tested without a view.

#include "app/core/models/server.h"

#include <QString>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql {

// The protocol's fixed name ("WireGuard", "VLESS", "VMess", "Trojan",
// "Shadowsocks", "Hysteria2", "TUIC") and the name of its symbol
// (ServerSymbol: "shield", "bolt", "hub", "shieldOutline", "key",
// "rocket", "flash").
QString protocolLabel(const Server& server);
QString protocolSymbol(const Server& server);

enum class ServerSection { foreign, domestic };

struct ServerListRow {
  enum class Kind { sectionHeader, groupHeader, server };
  Kind kind = Kind::server;
  ServerSection section = ServerSection::foreign;
  // Headers: the number of servers below them; a group header's name.
  int count = 0;
  QString group;
  // Server rows.
  std::optional<Server> server;
  bool managed = false;
  bool own = false;
  // A thin line under the row: another row of the same run follows.
  bool divider = false;
};

struct ServerListInputs {
  std::vector<Server> servers;                // in stored order
  std::set<std::string> ruIds;                // the domestic servers
  std::map<std::string, std::string> groups;  // server id -> group name
  std::set<std::string> managedIds;           // supplied by the account service
  std::set<std::string> ownIds;               // the user's self-hosted servers
};

// Foreign servers (not in the Russian set, whatever their group) keep the
// stored order; a blank or absent group leaves a server ungrouped, and the
// groups follow in code-unit order of their trimmed names (case-sensitive:
// "A" < "a" < "b"). The domestic section keeps the stored order without
// groups. A section without servers has no header.
std::vector<ServerListRow> serverListRows(const ServerListInputs& inputs);

}  // namespace ql
