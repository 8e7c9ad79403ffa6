#include "helper_service/engine/engine_manager.h"
#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace ql::helper {
namespace {

using test::TempDir;

TEST(ExtractServerEndpoints, Cases) {
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> expected;
  } cases[] = {
      {"endpoint with port is cut", R"({"endpoint": "10.0.0.1:51820"})", {"10.0.0.1"}},
      {"compact endpoint", R"({"endpoint":"10.0.0.2:51820"})", {"10.0.0.2"}},
      {"address is not cut, so a port fails", R"({"address": "10.0.0.1:443"})", {}},
      {"plain address", R"({"address": "192.0.2.10"})", {"192.0.2.10"}},
      {"compact address", R"({"address":"192.0.2.11"})", {"192.0.2.11"}},
      {"four dots", R"({"address": "1.2.3.4.5"})", {}},
      {"sixteen characters", R"({"address": "100.100.100.1000"})", {}},
      {"host name", R"({"address": "vpn.example.com"})", {}},
      {"ipv6", R"({"endpoint": "[2001:db8::1]:51820"})", {}},
      {"under server keys only", R"({"server": "192.0.2.1", "server_port": 443})", {}},
      {"same address under both forms once",
       R"({"address": "192.0.2.1", "x": {"address":"192.0.2.1"}})",
       {"192.0.2.1"}},
      {"scan order: endpoints before addresses",
       R"({"address": "192.0.2.1", "endpoint": "192.0.2.2:1", "endpoint":"192.0.2.3:2"})",
       {"192.0.2.2", "192.0.2.3", "192.0.2.1"}},
      {"unterminated value ends the scan", R"({"address": "192.0.2.1", "address": "192.0.2.2)", {"192.0.2.1"}},
      {"empty value", R"({"address": ""})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtractServerEndpoints(c.config), c.expected) << c.name;
}

TEST(ReplaceRuleSetPlaceholders, Cases) {
  struct Case {
    std::string config, dir, expected;
  } cases[] = {
      {R"({"path":"__GEOIP_RU_SRS__"})", "/opt/quilvpn", R"({"path":"/opt/quilvpn/geoip-ru.srs"})"},
      {R"(["__GEOSITE_ADS_SRS__","__GEOIP_RU_SRS__","__GEOSITE_ADS_SRS__"])", "/p",
       R"(["/p/geosite-ads.srs","/p/geoip-ru.srs","/p/geosite-ads.srs"])"},
      {R"({"no":"placeholders"})", "/p", R"({"no":"placeholders"})"},
      {"__GEOIP_RU_SRS__", "C:\\Apps\\VPN", "C:/Apps/VPN/geoip-ru.srs"},
      {"", "/p", ""},
      // A folder whose name holds a placeholder is inserted once, not forever.
      {R"(["__GEOIP_RU_SRS__","__GEOSITE_ADS_SRS__"])", "/opt/__GEOIP_RU_SRS__",
       R"(["/opt/__GEOIP_RU_SRS__/geoip-ru.srs","/opt/__GEOIP_RU_SRS__/geosite-ads.srs"])"},
      {R"(["__GEOSITE_ADS_SRS__","__GEOSITE_ADS_SRS__"])", "/x/__GEOSITE_ADS_SRS__",
       R"(["/x/__GEOSITE_ADS_SRS__/geosite-ads.srs","/x/__GEOSITE_ADS_SRS__/geosite-ads.srs"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceRuleSetPlaceholders(c.config, c.dir), c.expected) << c.config;
}

// Many placeholders and addresses: each one is replaced or found once, in
// order, with nothing re-read from what was inserted.
TEST(ReplaceRuleSetPlaceholders, ManyPlaceholdersAndAddresses) {
  std::string config, replaced;
  std::vector<std::string> addresses;
  for (int i = 0; i < 20000; ++i) {
    const bool geoip = i % 3 != 0;
    config += geoip ? "__GEOIP_RU_SRS__" : "__GEOSITE_ADS_SRS__";
    replaced += geoip ? "/__GEOIP_RU_SRS_/geoip-ru.srs" : "/__GEOIP_RU_SRS_/geosite-ads.srs";
    const std::string a =
        "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
    addresses.push_back(a);
    config += R"({"address":")" + a + R"("})";
    replaced += R"({"address":")" + a + R"("})";
  }
  EXPECT_EQ(ReplaceRuleSetPlaceholders(config, "/__GEOIP_RU_SRS_"), replaced);
  EXPECT_EQ(ExtractServerEndpoints(config), addresses);
}

// What an engine may be told to open: the data folder (less the helper's own
// files there) and the rule-set files; everything else is refused before a
// start writes anything.
TEST(CheckEngineConfigPaths, NamesOutsideTheHelpersFoldersAreRefused) {
  const EngineConfigFolders folders{"/var/lib/quilvpn", {"/usr/lib/quilvpn/geoip-ru.srs"}};
  struct Case {
    const char* name;
    std::string config;
    std::string error;  // empty: accepted
  } cases[] = {
      {"rule set in the program folder", R"({"route":{"rule_set":[{"path":"/usr/lib/quilvpn/geoip-ru.srs"}]}})", ""},
      {"log in the data folder", R"({"log":{"output":"/var/lib/quilvpn/engine.log"}})", ""},
      {"relative cache name", R"({"experimental":{"cache_file":{"enabled":true,"path":"cache.db"}}})", ""},
      {"transport paths are URLs", R"({"outbounds":[{"transport":{"type":"ws","path":"/etc/passwd"}}]})", ""},
      {"xray fallback paths are URLs", R"({"inbounds":[{"settings":{"fallbacks":[{"path":"/ws","dest":80}]}}]})", ""},
      {"comments as the engines allow", "{ // log\n \"log\": {\"level\": \"info\"} /* none */ }", ""},
      {"log anywhere", R"({"log":{"output":"/etc/cron.d/x"}})", "config_path_outside: /log/output = /etc/cron.d/x"},
      {"key case ignored", R"({"LOG":{"Output":"/root/x"}})", "config_path_outside: /LOG/Output = /root/x"},
      {"climbing out of the data folder", R"({"log":{"output":"/var/lib/quilvpn/../../../etc/shadow"}})",
       "config_path_outside: /log/output = /var/lib/quilvpn/../../../etc/shadow"},
      {"relative climb", R"({"experimental":{"cache_file":{"path":"../x"}}})",
       "config_path_outside: /experimental/cache_file/path = ../x"},
      {"the helper's update key", R"({"log":{"output":"update-key.pem"}})",
       "config_path_outside: /log/output = update-key.pem"},
      {"the helper's log by full name", R"({"log":{"output":"/var/lib/quilvpn/./helper.log"}})",
       "config_path_outside: /log/output = /var/lib/quilvpn/./helper.log"},
      {"a folder sharing the data folder's name", R"({"log":{"output":"/var/lib/quilvpn2/x"}})",
       "config_path_outside: /log/output = /var/lib/quilvpn2/x"},
      {"another rule-set file", R"({"route":{"rule_set":[{"type":"local","path":"/etc/shadow"}]}})",
       "config_path_outside: /route/rule_set/0/path = /etc/shadow"},
      {"certificate", R"({"inbounds":[{"tls":{"certificate_path":"/root/key"}}]})",
       "config_path_outside: /inbounds/0/tls/certificate_path = /root/key"},
      {"clash ui folder", R"({"experimental":{"clash_api":{"external_ui":"/usr/bin"}}})",
       "config_path_outside: /experimental/clash_api/external_ui = /usr/bin"},
      {"xray access log", R"({"log":{"access":"/etc/ld.so.preload"}})",
       "config_path_outside: /log/access = /etc/ld.so.preload"},
      {"xray key file", R"({"inbounds":[{"streamSettings":{"tlsSettings":{"certificates":[{"keyFile":"/x"}]}}}]})",
       "config_path_outside: /inbounds/0/streamSettings/tlsSettings/certificates/0/keyFile = /x"},
      {"xray socket listener", R"({"inbounds":[{"listen":"/run/x.sock"}]})",
       "config_path_outside: /inbounds/0/listen = /run/x.sock"},
      {"xray domain socket", R"({"outbounds":[{"streamSettings":{"dsSettings":{"path":"/run/docker.sock"}}}]})",
       "config_path_outside: /outbounds/0/streamSettings/dsSettings/path = /run/docker.sock"},
      {"a list of names", R"({"x":{"rule_set_path":["cache.db","/etc/x"]}})",
       "config_path_outside: /x/rule_set_path/1 = /etc/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckEngineConfigPaths(c.config, folders).error(), c.error) << c.name;
  // What the helper cannot read, it cannot check: refused with the reason.
  for (const std::string bad : {"not json", "{\"log\":{\"output\":\"\xff\"}}", "{\"a\":1,}"})
    EXPECT_EQ(CheckEngineConfigPaths(bad, folders).error().rfind("config_not_json: ", 0), 0u) << bad;
}

// Every configuration the application's builder produces stays accepted.
TEST(CheckEngineConfigPaths, EveryBuiltConfigurationPasses) {
  const std::string program = "/usr/lib/quilvpn", data = "/var/lib/quilvpn";
  int checked = 0;
  for (const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(QL_SOURCE_DIR) / "tests/app/core/vpn/golden")) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".json") || name.ends_with(".input.json")) continue;
    const std::string config = ReplaceRuleSetPlaceholders(test::readFile(e.path().string()), program);
    EXPECT_EQ(CheckEngineConfigPaths(config, EngineConfigFoldersOf(program, data)).error(), "") << name;
    ++checked;
  }
  EXPECT_NE(checked, 0) << "no built configurations found";
}

TEST(WriteTextFile, WritesWholeOwnerOnlyEvenOverAnOpenerFile) {
  TempDir dir;
  const std::string path = dir.file("cfg.json");
  test::writeFile(path, std::string(10000, 'o'));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  ASSERT_EQ(WriteTextFile(path, "{\"short\":1}").error(), "");
  EXPECT_EQ(test::readFile(path), "{\"short\":1}");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(WriteTextFile, FailuresAlwaysCarryAnErrorText) {
  TempDir dir;
  const std::string missing = dir.file("no-such-folder/cfg.json");
  const Status notOpened = WriteTextFile(missing, "x");
  EXPECT_FALSE(notOpened.ok());
  EXPECT_EQ(notOpened.error(), "cannot open for write: " + missing);

  // Opening succeeds but the write fails: the caller must still see an error
  // text, the reply to the start request.
  const Status notWritten = WriteTextFile("/dev/full", "payload");
  EXPECT_FALSE(notWritten.ok());
  EXPECT_NE(notWritten.error().find("/dev/full"), std::string::npos) << notWritten.error();
}

}  // namespace
}  // namespace ql::helper
