#include "app/features/servers/server_list_rows.h"

#include "app/core/util/text_decoding.h"

namespace ql {

QString protocolLabel(const Server& server) {
  return server.map([](const WireGuardServer&) { return QStringLiteral("WireGuard"); },
                    [](const VlessServer&) { return QStringLiteral("VLESS"); },
                    [](const ShadowsocksServer&) { return QStringLiteral("Shadowsocks"); },
                    [](const TrojanServer&) { return QStringLiteral("Trojan"); },
                    [](const VmessServer&) { return QStringLiteral("VMess"); },
                    [](const Hysteria2Server&) { return QStringLiteral("Hysteria2"); },
                    [](const TuicServer&) { return QStringLiteral("TUIC"); });
}

QString protocolSymbol(const Server& server) {
  return server.map([](const WireGuardServer&) { return QStringLiteral("shield"); },
                    [](const VlessServer&) { return QStringLiteral("bolt"); },
                    [](const ShadowsocksServer&) { return QStringLiteral("key"); },
                    [](const TrojanServer&) { return QStringLiteral("shieldOutline"); },
                    [](const VmessServer&) { return QStringLiteral("hub"); },
                    [](const Hysteria2Server&) { return QStringLiteral("rocket"); },
                    [](const TuicServer&) { return QStringLiteral("flash"); });
}

namespace {

void appendRun(std::vector<ServerListRow>& rows, const std::vector<const Server*>& run, ServerSection section,
               const ServerListInputs& in) {
  for (std::size_t i = 0; i < run.size(); ++i) {
    ServerListRow row;
    row.section = section;
    row.server = *run[i];
    row.managed = in.managedIds.count(run[i]->id()) != 0;
    row.own = in.ownIds.count(run[i]->id()) != 0;
    row.divider = i + 1 < run.size();
    rows.push_back(std::move(row));
  }
}

ServerListRow header(ServerListRow::Kind kind, ServerSection section, int count, QString group = {}) {
  ServerListRow row;
  row.kind = kind;
  row.section = section;
  row.count = count;
  row.group = std::move(group);
  return row;
}

}  // namespace

std::vector<ServerListRow> serverListRows(const ServerListInputs& in) {
  std::vector<const Server*> foreign;
  std::vector<const Server*> domestic;
  for (const Server& s : in.servers) (in.ruIds.count(s.id()) != 0 ? domestic : foreign).push_back(&s);

  std::vector<ServerListRow> rows;
  if (!foreign.empty()) {
    std::vector<const Server*> ungrouped;
    // std::map of QString orders by UTF-16 code units, case-sensitive.
    std::map<QString, std::vector<const Server*>> groups;
    for (const Server* s : foreign) {
      const auto found = in.groups.find(s->id());
      const std::string group = found == in.groups.end() ? std::string() : std::string(trimWhitespace(found->second));
      if (group.empty()) {
        ungrouped.push_back(s);
      } else {
        groups[QString::fromStdString(group)].push_back(s);
      }
    }
    rows.push_back(header(ServerListRow::Kind::sectionHeader, ServerSection::foreign, int(foreign.size())));
    appendRun(rows, ungrouped, ServerSection::foreign, in);
    for (const auto& [name, run] : groups) {
      rows.push_back(header(ServerListRow::Kind::groupHeader, ServerSection::foreign, int(run.size()), name));
      appendRun(rows, run, ServerSection::foreign, in);
    }
  }
  if (!domestic.empty()) {
    rows.push_back(header(ServerListRow::Kind::sectionHeader, ServerSection::domestic, int(domestic.size())));
    appendRun(rows, domestic, ServerSection::domestic, in);
  }
  return rows;
}

}  // namespace ql
