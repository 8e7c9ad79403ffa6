#include "helper_service/engine/engine_manager.h"
#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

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
