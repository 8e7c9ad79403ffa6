// Drives the built vpn_config_tool the way scripts and other tests use it.
#include "app/core/models/server_parsers.h"
#include "app/core/util/text_decoding.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace ql {
namespace {

std::string fixturePath(const char* name) {
  return std::string(QL_SOURCE_DIR) + "/tests/app/core/models/fixtures/" + name;
}

TEST(VpnConfigTool, ParseLinkPrintsTheServerJson) {
  const std::string vmess =
      "vmess://" + base64Encode(R"({"ps":"VM","add":"m.example","port":"10086","id":"u","net":"ws","tls":"tls"})");
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"vless://u@v.example:443?security=reality&pbk=K&type=grpc#VL", "vless"},
      {vmess, "vmess"},
      {"trojan://p%40ss@t.example:443#TR", "trojan"},
      {"ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388#SS", "shadowsocks"},
      {"ss://" + base64Encode("aes-256-gcm:pass@1.2.3.4:8388"), "shadowsocks"},
      {"hysteria2://pw@h.example:8443?obfs=salamander&obfs-password=x#HY", "hysteria2"},
      {"hy2://pw@h.example:8443?insecure=1", "hysteria2"},
      {"tuic://u:p@c.example:9443?alpn=h3#TU", "tuic"},
      {fixturePath("wg_basic.conf"), "wireGuard"},
      {fixturePath("wg_two_peers.conf"), "wireGuard"},
  };
  for (const auto& [input, type] : inputs) {
    SCOPED_TRACE(input);
    auto r = test::runBuiltProgram("vpn_config_tool", {"parse-link", input});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    OrderedJson printed = OrderedJson::parse(r.output);
    EXPECT_EQ(printed["runtimeType"], type);
    // Exactly toJson pretty-printed with two spaces, apart from the fresh id.
    Server server = Server::fromJson(printed);
    EXPECT_TRUE(isUuidV4(server.id()));
    EXPECT_EQ(r.output, server.toJson().dump(2) + "\n");
    std::string text = input;
    if (type == "wireGuard") {
      std::ifstream in(input);
      text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(server, parseServerConfig(text).copyWith(server.id()));
  }
}

TEST(VpnConfigTool, ParseLinkPrintsTheErrorAndExitsOne) {
  struct Case {
    std::string input;
    std::string output;
  };
  const Case cases[] = {
      {"vless://u@h.example", "Не указан uuid, host или port\n"},
      {"tuic://h:1", "tuic://: не указан uuid:password/host/port\n"},
      {"not a link", "В .conf отсутствует PrivateKey / PublicKey / Endpoint\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = test::runBuiltProgram("vpn_config_tool", {"parse-link", c.input});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, c.output);
  }
}

TEST(VpnConfigTool, RefusesBadUsage) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"frobnicate"}, {"parse-link"}, {"parse-link", "a", "b"}}) {
    auto r = test::runBuiltProgram("vpn_config_tool", args);
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("usage"), std::string::npos) << r.output;
  }
}

}  // namespace
}  // namespace ql
