#include "helper_service/control/start_profile.h"

#include <gtest/gtest.h>

namespace ql::helper {
namespace {

std::string startWith(const std::string& header, const std::string& config) {
  return header + "CONFIG=" + std::to_string(config.size()) + "\n" + config;
}

TEST(StartProfile, ValidityRule) {
  struct Case {
    const char* name;
    std::string message;
    bool valid;
  } cases[] = {
      {"count matches", "start\nPORT=10808\nCONFIG=5\nabcde", true},
      {"upper-case word", "START\nCONFIG=5\nabcde", true},
      {"configuration may hold line feeds", "start\nCONFIG=5\na\nb\nc", true},
      {"leading zeros", "start\nCONFIG=00000005\nabcde", true},
      {"one byte short", "start\nCONFIG=5\nabcd", false},
      {"one byte over", "start\nCONFIG=5\nabcdef", false},
      {"count 0", "start\nCONFIG=0\n", false},
      {"nine digits", "start\nCONFIG=000000005\nabcde", false},
      {"empty count", "start\nCONFIG=\nabcde", false},
      {"sign", "start\nCONFIG=+5\nabcde", false},
      {"non-digit", "start\nCONFIG=5a\nabcde", false},
      {"no line feed after the count", "start\nCONFIG=5", false},
      {"no CONFIG line", "start\nPORT=1\n", false},
      {"CONFIG only on the first line", "start CONFIG=5\nabcde", false},
      {"mixed-case word", "Start\nCONFIG=5\nabcde", false},
      {"word with carriage return", "start\r\nCONFIG=5\nabcde", false},
      {"bare word", "start", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidateStartProfile(c.message), c.valid) << c.name;
}

TEST(StartProfile, SixteenMebibytesIsTheLimit) {
  const std::size_t limit = 16u * 1024u * 1024u;
  const std::string header = "start\nCONFIG=12345678\n";
  std::string atLimit = "start\nCONFIG=" + std::to_string(limit - header.size()) + "\n";
  atLimit.resize(limit, 'c');
  EXPECT_TRUE(ValidateStartProfile(atLimit));
  std::string over = "start\nCONFIG=" + std::to_string(limit + 1 - header.size()) + "\n";
  over.resize(limit + 1, 'c');
  EXPECT_FALSE(ValidateStartProfile(over));
}

TEST(StartProfile, PayloadValues) {
  struct Case {
    const char* message;
    const char* key;
    const char* value;
  } cases[] = {
      {"ENGINE=singbox\nPORT=1", "ENGINE=", "singbox"},           // at the very start
      {"start\nENGINE=singbox\nDNS=1.1.1.1", "DNS=", "1.1.1.1"},  // last line, no line feed
      {"start\nSPLITMODE=include\n", "SPLIT=", ""},               // SPLIT= is not SPLITMODE=
      {"start\nSPLITMODE=include\nSPLIT=a,b\n", "SPLIT=", "a,b"},
      {"start\nX_DNS=9.9.9.9\n", "DNS=", ""},  // only at a line start
      {"start\nDNS=\n", "DNS=", ""},
      {"start\nOWNER=a\nOWNER=b\n", "OWNER=", "a"},  // first occurrence wins
  };
  for (const auto& c : cases) EXPECT_EQ(GetPayloadValue(c.message, c.key), c.value) << c.message;
}

TEST(StartProfile, NumbersReadLikeTheCLibrary) {
  struct Case {
    const char* message;
    int fallback;
    int value;
  } cases[] = {
      {"srvstart\nPORT=8443\nCONFIG=0\n", 443, 8443},
      {"srvstart\nPORT=\nCONFIG=0\n", 443, 0},  // empty value: no digits
      {"srvstart\nCONFIG=0\n", 443, 443},       // no PORT at all
      {"srvstart\nPORT=  -12x\n", 443, -12},    // blanks, sign, leading digits
      {"srvstart\nPORT=abc\n", 443, 0},
      {"srvstart\nXPORT=77\n", 443, 77},  // found anywhere, not only at a line start
      {"srvstart\nPORT=99999999999\n", 443, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstNumberAfter(c.message, "PORT=", c.fallback), c.value) << c.message;
}

TEST(StartProfile, CommaLists) {
  EXPECT_EQ(SplitCommaList("a,,b,"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(SplitCommaList(" a , b"), (std::vector<std::string>{" a ", " b"}));
  EXPECT_TRUE(SplitCommaList("").empty());
  EXPECT_TRUE(SplitCommaList(",,").empty());
}

TEST(StartProfile, HostRequestBecomesAnEngineStart) {
  const std::string config = "{\"inbounds\":[]}\n";
  const std::string profile = startWith(
      "start\nPORT=10808\nOWNER=slot-1\nENGINE=singbox\nSPLITMODE=exclude\nSPLIT=a.exe,b.exe\nDNS=1.1.1.1,8.8.8.8\n",
      config);
  ASSERT_TRUE(ValidateStartProfile(profile));
  auto r = ParseStartProfile(profile);
  EXPECT_EQ(r.socksPort, 10808);
  EXPECT_EQ(r.engine, "singbox");
  EXPECT_EQ(r.splitMode, "exclude");
  EXPECT_EQ(r.splitApps, (std::vector<std::string>{"a.exe", "b.exe"}));
  EXPECT_EQ(r.dnsServers, (std::vector<std::string>{"1.1.1.1", "8.8.8.8"}));
  EXPECT_EQ(r.config, config);
}

TEST(StartProfile, MissingKeysTakeTheirDefaults) {
  auto r = ParseStartProfile(startWith("start\n", "{}"));
  EXPECT_EQ(r.socksPort, 10808);
  EXPECT_EQ(r.engine, "xray");
  EXPECT_EQ(r.splitMode, "none");
  EXPECT_TRUE(r.splitApps.empty());
  EXPECT_TRUE(r.dnsServers.empty());
  EXPECT_EQ(r.config, "{}");
}

TEST(StartProfile, KeyLinesInsideTheConfigurationAreFoundToo) {
  // Keys are looked up in the whole message, so a configuration line that
  // begins with a key supplies it when the header has none.
  auto r = ParseStartProfile(startWith("start\nENGINE=xray\n", "line\nDNS=9.9.9.9\n"));
  EXPECT_EQ(r.dnsServers, (std::vector<std::string>{"9.9.9.9"}));
  EXPECT_EQ(r.config, "line\nDNS=9.9.9.9\n");
}

TEST(StartProfile, CommandWord) {
  EXPECT_EQ(CommandWord("ping"), "ping");
  EXPECT_EQ(CommandWord("ping\n"), "ping");
  EXPECT_EQ(CommandWord("ping\r\nX=1"), "ping\r");
  EXPECT_EQ(CommandWord(""), "");
}

}  // namespace
}  // namespace ql::helper
