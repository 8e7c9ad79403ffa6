// The state's names on the relay and the local network, its changes, the
// server's local addresses and the small platform rules.
#include "app/core/slot/file_server_state.h"

#include "app/core/fileshare/file_server_controller.h"
#include "app/core/slot/crypto_random.h"
#include "app/core/slot/server_addresses.h"
#include "platform/network_interfaces.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace ql {
namespace {

// The token is the account slug where there is one, otherwise the cleaned username, a dash and the
// code. The identity appends the device key to the token, and the URL puts the token under /fs/.
TEST(FileServerState, NamesOnTheRelayAndTheLocalNetwork) {
  struct Case {
    // The first line holds a row's inputs, the second what is expected from them.
    std::string login, username, code, deviceKey;
    std::string slug, token, identity, url;
  };
  const std::vector<Case> cases{
      {"Ann.Lee@Example.test", "quilvpn", "abc234", "d7", "ann.lee", "ann.lee", "ann.lee/d7",
       "https://relay1.quillon.link:8443/fs/ann.lee/"},
      {"a@example.test", "quilvpn", "abc234", "d7", "a", "quilvpn-abc234", "quilvpn-abc234/d7",
       "https://relay1.quillon.link:8443/fs/quilvpn-abc234/"},
      {"", "!!!", "xyz789", "", "", "user-xyz789", "", "https://relay1.quillon.link:8443/fs/user-xyz789/"},
      {"", std::string(30, 'Q'), "xyz789", "d1", "", std::string(20, 'q') + "-xyz789",
       std::string(20, 'q') + "-xyz789/d1", "https://relay1.quillon.link:8443/fs/" + std::string(20, 'q') + "-xyz789/"},
      {"Иван+tag_1-x@example.test", "quilvpn", "", "d2", "tag_1-x", "tag_1-x", "tag_1-x/d2",
       "https://relay1.quillon.link:8443/fs/tag_1-x/"},
      {"", "quilvpn", "", "d2", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login + "|" + c.username);
    FileServerState s;
    s.accountLogin = c.login;
    s.config.username = c.username;
    s.remoteCode = c.code;
    s.deviceKey = c.deviceKey;
    s.remoteRelayHost = "relay1.quillon.link";  // a known relay gets its port
    EXPECT_EQ(FileServerState::accountSlugOf(c.login), c.slug);
    EXPECT_EQ(s.remoteToken(), c.token);
    EXPECT_EQ(s.slotIdentity(), c.identity);
    EXPECT_EQ(s.remoteUrl(), c.url);
  }
  FileServerState s;
  s.accountLogin = "bob@example.test";
  s.remoteRelayHost = "relay.quillon.link";  // retired: its successor
  // A relay recorded for a share wins over the state's own host, port included. s2 has no entry
  // and falls back to the successor of the retired host, while s3 has no token and gets no URL.
  // The account login plays no part in these addresses.
  s.shareStatus["s1"] = {true, "relay3.quillon.link:9443"};
  EXPECT_EQ(s.shareUrl({"s1", "", "", "tok", true, true}), "https://relay3.quillon.link:9443/fs/tok/");
  EXPECT_EQ(s.shareUrl({"s2", "", "", "tok2", true, true}), "https://relay1.quillon.link:8443/fs/tok2/");
  EXPECT_EQ(s.shareUrl({"s3", "", "", "", true, true}), "");
}

TEST(FileServerState, CopyWithKeepsWhatIsNotGivenAndClears) {
  FileServerState s;
  s.remoteCode = "code42";
  s.error = "old error";
  s.relayUnreachableHost = "relay2.example.test";
  s.config.port = 9000;
  EXPECT_EQ(s.copyWith({}), s);
  // Only the two named fields change; the old error and the configured port 9000 carry over, and
  // boundPort stays separate from config.port.
  const FileServerState running = s.copyWith({.running = true, .boundPort = 9001});
  EXPECT_TRUE(running.running);
  EXPECT_EQ(running.boundPort, 9001);
  EXPECT_EQ(running.error, "old error");
  EXPECT_EQ(running.config.port, 9000);
  // The clear flag beats a value given in the same call.
  EXPECT_EQ(s.copyWith({.error = std::string("new"), .clearError = true}).error, std::nullopt);
  EXPECT_EQ(s.copyWith({.clearRelayUnreachable = true}).relayUnreachableHost, std::nullopt);
  // A given config replaces the whole one, so it is built from s.config to keep port 9000.
  EXPECT_EQ(s.copyWith({.config = s.config.copyWith({.readOnly = true})}).config.port, 9000);

  // Without a total there is no progress at all, rather than zero. 150 of 100 bytes is capped at
  // 1.0, and 25 of 100 gives 0.25, which a double holds exactly.
  FileServerState progress;
  EXPECT_EQ(progress.syncProgress(), std::nullopt);
  progress.syncTotalBytes = 100;
  progress.syncDoneBytes = 150;
  EXPECT_EQ(progress.syncProgress(), 1.0);
  progress.syncDoneBytes = 25;
  EXPECT_EQ(progress.syncProgress(), 0.25);
}

TEST(ServerAddresses, LanFirstByKindAndUsefulTunnelsApart) {
  FixedNetworkInterfaceList list({
      {"wlan0", true, false, true, {{"192.168.1.5", 24}}},
      {"wg0", true, false, false, {{"10.8.0.2", 24}}},
      {"vboxnet0", true, false, true, {{"192.168.56.1", 24}}},
      {"eth0", true, false, true, {{"10.1.2.3", 8}, {"203.0.113.4", 24}}},
      {"ppp0", true, false, false, {{"10.64.0.9", 32}}},
      {"lo", true, true, false, {{"127.0.0.1", 8}}},
      {"docker0", true, false, true, {{"172.17.0.1", 16}}},
      {"enp3s0", true, false, true, {{"192.168.56.7", 24}, {"172.32.0.1", 16}}},
  });
  const ServerAddresses a = enumerateAddresses(list, 8080);
  EXPECT_EQ(a.lan,
            (std::vector<std::string>{"http://192.168.1.5:8080", "http://10.1.2.3:8080", "http://192.168.56.1:8080",
                                      "http://172.17.0.1:8080", "http://192.168.56.7:8080"}));
  // Tunnel entries carry the prefix "t:" instead of a URL scheme. ppp0 is left out although its
  // address is private too.
  EXPECT_EQ(a.tunnel, (std::vector<std::string>{"t:10.8.0.2:8080"}));
  EXPECT_EQ(enumerateAddresses(FixedNetworkInterfaceList{}, 1), ServerAddresses{});
}

// The 172 block is checked on both sides of its edges: 16 and 31 are inside, 15 and 32 outside.
// Text that is not four numeric parts gives false.
TEST(ServerAddresses, PrivateIpv4Table) {
  const std::map<std::string, bool> table{
      {"10.0.0.1", true},    {"192.168.0.1", true}, {"172.16.0.1", true}, {"172.31.255.1", true},
      {"172.15.0.1", false}, {"172.32.0.1", false}, {"8.8.8.8", false},   {"192.169.0.1", false},
      {"10.0.0.1.5", false}, {"10.0.1", false},     {"", false},          {"x.168.1.1", false},
  };
  for (const auto& [address, priv] : table) EXPECT_EQ(isPrivateV4(address), priv) << address;
}

TEST(FileServerController, DeviceNameAndPasswordRules) {
  // Spaces around the name and a ".local" ending are removed. An empty name and "localhost" in any
  // case count as no name and give the fallback.
  const std::map<QString, QString> names{
      {"  studio.local ", "studio"}, {"LOCALHOST", "Windows"}, {"", "Windows"}, {"DESKTOP-7", "DESKTOP-7"}};
  for (const auto& [host, name] : names) {
    EXPECT_EQ(FileServerController::platformDeviceName([host = host] { return host; }), name) << host.toStdString();
  }
  // A lookup that throws is caught inside, and its fallback differs from the one for an empty
  // name.
  EXPECT_EQ(FileServerController::platformDeviceName([]() -> QString { throw std::runtime_error("no name"); }),
            "Устройство");

  // Every letter of the alphabet turns up, and nothing else.
  CryptoRandom random;
  // Comparing whole sets checks both directions: a stray character or a letter that never appears
  // fails. Pooling 200 passwords makes it unlikely that a letter is missing by mere chance.
  std::set<char> seen;
  for (int i = 0; i < 200; ++i) {
    for (char ch : FileServerController::genPassword(random)) seen.insert(ch);
  }
  const std::string alphabet = FileServerController::kPasswordAlphabet;
  EXPECT_EQ(seen, std::set<char>(alphabet.begin(), alphabet.end()));
  EXPECT_EQ(FileServerController::genCode(random).size(), 6u);
}

}  // namespace
}  // namespace ql
