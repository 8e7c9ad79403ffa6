#include "app/features/servers/server_list_rows.h"

#include "app/features/servers/server_symbol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql {
namespace {

Server wg(const std::string& id) { return Server::wireGuard({.id = id, .name = "n-" + id, .address = "h", .port = 1}); }

// One line per row: "F(3)" a foreign header with its count, "D(2)" the
// domestic one, "[g](2)" a group header, a server id with "-" when a divider
// follows it.
std::vector<std::string> shape(const std::vector<ServerListRow>& rows) {
  std::vector<std::string> out;
  for (const ServerListRow& r : rows) {
    switch (r.kind) {
      case ServerListRow::Kind::sectionHeader:
        out.push_back(std::string(r.section == ServerSection::foreign ? "F(" : "D(") + std::to_string(r.count) + ")");
        break;
      case ServerListRow::Kind::groupHeader:
        out.push_back("[" + r.group.toStdString() + "](" + std::to_string(r.count) + ")");
        break;
      case ServerListRow::Kind::server:
        out.push_back(r.server->id() + (r.divider ? "-" : ""));
        break;
    }
  }
  return out;
}

TEST(ServerListRows, SectionsGroupsAndOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> ids;
    std::set<std::string> ru;
    std::map<std::string, std::string> groups;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"empty list: nothing at all", {}, {}, {}, {}},
      {"groups b, A, a sort case-sensitively after the ungrouped run",
       {"1", "2", "3", "4", "5"},
       {},
       {{"1", "b"}, {"2", "A"}, {"3", "a"}, {"5", "A"}},
       {"F(5)", "4", "[A](2)", "2-", "5", "[a](1)", "3", "[b](1)", "1"}},
      {"a group of blanks is no group; names are trimmed",
       {"1", "2", "3"},
       {},
       {{"1", "   "}, {"2", " Finland "}, {"3", "Finland"}},
       {"F(3)", "1", "[Finland](2)", "2-", "3"}},
      {"the Russian set wins over a group; domestic rows keep stored order",
       {"r2", "f", "r1"},
       {"r1", "r2"},
       {{"r1", "Germany"}, {"f", "Germany"}},
       {"F(1)", "[Germany](1)", "f", "D(2)", "r2-", "r1"}},
      {"only domestic servers: no foreign header", {"r"}, {"r"}, {}, {"D(1)", "r"}},
      {"an ungrouped run divides between its rows only", {"1", "2", "3"}, {}, {}, {"F(3)", "1-", "2-", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerListInputs in;
    for (const std::string& id : c.ids) in.servers.push_back(wg(id));
    in.ruIds = c.ru;
    in.groups = c.groups;
    EXPECT_EQ(shape(serverListRows(in)), c.expected);
  }
}

TEST(ServerListRows, MarksPresetsAndOwnServers) {
  ServerListInputs in;
  in.servers = {wg("managed-1"), wg("own"), wg("both"), wg("plain")};
  in.managedIds = {"managed-1", "both"};
  in.ownIds = {"own", "both"};
  const auto rows = serverListRows(in);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[1].managed && !rows[1].own);
  EXPECT_TRUE(!rows[2].managed && rows[2].own);
  EXPECT_TRUE(rows[3].managed && rows[3].own);
  EXPECT_TRUE(!rows[4].managed && !rows[4].own);
}

TEST(ServerListRows, ProtocolLabelsAndSymbols) {
  const std::vector<std::tuple<Server, const char*, const char*>> cases = {
      {Server::wireGuard({}), "WireGuard", "shield"},
      {Server::vless({}), "VLESS", "bolt"},
      {Server::vmess({}), "VMess", "hub"},
      {Server::trojan({}), "Trojan", "shieldOutline"},
      {Server::shadowsocks({}), "Shadowsocks", "key"},
      {Server::hysteria2({}), "Hysteria2", "rocket"},
      {Server::tuic({}), "TUIC", "flash"},
  };
  for (const auto& [server, label, symbol] : cases) {
    EXPECT_EQ(protocolLabel(server), QString::fromLatin1(label));
    EXPECT_EQ(protocolSymbol(server), QString::fromLatin1(symbol));
    EXPECT_TRUE(ServerSymbol::known(protocolSymbol(server))) << symbol;
  }
}

}  // namespace
}  // namespace ql
