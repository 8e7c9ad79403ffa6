// The client against a real gateway: miniupnpd (nftables backend) in a
// router namespace, joined by a veth pair to the namespace the client runs
// in, whose default route leads to it. The probe discovers it by real SSDP
// multicast inside the namespaces, maps a port and reads the external
// address; upnpc (miniupnpc, another client) lists what the gateway holds.
// Nothing leaves the namespaces the test makes.
#include "tests/support/fresh_netns.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ql::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRouter = "192.168.77.1";
constexpr int kHttpPort = 5000;

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder of its own, gone with the object.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "ql-upnp-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The router's side: waits for its end of the veth pair, gives it the LAN
// address, makes a WAN link with a public address and the nftables chains
// miniupnpd adds its rules to, then becomes miniupnpd.
std::string routerScript(const fs::path& folder, const std::string& allow) {
  const std::string conf = (folder / "miniupnpd.conf").string();
  return "set -e\n"
         "n=0; while ! ip link show gw0 >/dev/null 2>&1; do n=$((n+1)); [ $n -lt 400 ]; sleep 0.05; done\n"
         "ip link set lo up\n"
         "ip addr add 192.168.77.1/24 dev gw0 && ip link set gw0 up\n"
         "ip link add wan0 type veth peer name wan1 && ip link set wan1 up\n"
         "ip addr add 45.67.89.10/24 dev wan0 && ip link set wan0 up\n"
         "nft -f - <<'EOF'\n"
         "table inet miniupnpd {\n"
         "  chain forward { type filter hook forward priority 0; policy accept; jump miniupnpd; }\n"
         "  chain miniupnpd { }\n"
         "  chain prerouting { type nat hook prerouting priority -100; policy accept; jump prerouting_miniupnpd; }\n"
         "  chain postrouting { type nat hook postrouting priority 100; policy accept; jump postrouting_miniupnpd; }\n"
         "  chain prerouting_miniupnpd { }\n"
         "  chain postrouting_miniupnpd { }\n"
         "}\n"
         "EOF\n"
         "cat > " +
         conf +
         " <<'EOF'\n"
         "ext_ifname=wan0\n"
         "listening_ip=gw0\n"
         "http_port=5000\n"
         "enable_natpmp=no\n"
         "enable_upnp=yes\n"
         "secure_mode=yes\n"
         "system_uptime=yes\n"
         "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
         "upnp_table_name=miniupnpd\n"
         "upnp_nat_table_name=miniupnpd\n"
         "allow " +
         allow +
         "\n"
         "deny 0-65535 0.0.0.0/0 0-65535\n"
         "EOF\n"
         "exec miniupnpd -d -f " +
         conf + " -P " + (folder / "miniupnpd.pid").string() + "\n";
}

pid_t spawn(const std::vector<std::string>& argv, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string output(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), p)) > 0;) out.append(buffer.data(), n);
    pclose(p);
  }
  return out;
}

bool routerListens() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kHttpPort);
  inet_pton(AF_INET, kRouter, &a.sin_addr);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The probe's "key value" lines, each key given `prefix`.
std::string prefixed(const std::string& prefix, const std::string& text) {
  std::istringstream lines(text);
  std::string out;
  for (std::string line; std::getline(lines, line);) out += prefix + line + "\n";
  return out;
}

std::string yesNo(bool b) { return b ? "yes" : "no"; }

// Whether `pid` has left this program's network namespace. "unshare -n" is
// running once it is spawned, but makes its namespace a moment later: a link
// moved to its pid before then stays here, and the router never sees it.
bool inOwnNetns(pid_t pid) {
  std::error_code ec;
  const fs::path mine = fs::read_symlink("/proc/self/ns/net", ec);
  const fs::path its = fs::read_symlink("/proc/" + std::to_string(pid) + "/ns/net", ec);
  return !ec && its != mine;
}

// Programs the router needs; the first one missing, or none.
std::optional<std::string> missingProgram() {
  for (const char* program : {"miniupnpd", "upnpc", "unshare", "nft", "ip"}) {
    if (!onPath(program) && access((std::string("/usr/sbin/") + program).c_str(), X_OK) != 0) return program;
  }
  return std::nullopt;
}

// Runs `client` in a client namespace whose default gateway is miniupnpd
// (mappings allowed by the miniupnpd rule `allow`) and returns what it
// printed, with "ready yes" once the router answered, or "ready no". None
// when no namespace can be made here.
std::optional<std::map<std::string, std::string>> withRouter(const TempFolder& folder, const std::string& allow,
                                                             const std::function<std::string()>& client) {
  { std::ofstream(folder.path() / "router.sh") << routerScript(folder.path(), allow); }
  return InFreshNetns("ip link set lo up && ip link add lan0 type veth peer name gw0", [&] {
    const pid_t router =
        spawn({"unshare", "-n", "sh", (folder.path() / "router.sh").string()}, folder.path() / "router.log");
    if (router < 0) return std::string("router failed\n");
    std::string out;
    const auto unshared = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!inOwnNetns(router) && waitpid(router, nullptr, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < unshared) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string moved = "ip link set gw0 netns " + std::to_string(router) +
                              " && ip addr add 192.168.77.2/24 dev lan0 && ip link set lan0 up && "
                              "ip route add default via 192.168.77.1";
    bool ready = inOwnNetns(router) && std::system(moved.c_str()) == 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ready && !routerListens()) {
      if (std::chrono::steady_clock::now() > until || waitpid(router, nullptr, WNOHANG) == router) ready = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    out += "ready " + yesNo(ready) + "\n";
    if (ready) out += client();
    kill(router, SIGTERM);
    waitpid(router, nullptr, 0);
    return out;
  });
}

std::string routerLog(const TempFolder& folder) {
  std::ifstream logFile(folder.path() / "router.log");
  return std::string((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
}

TEST(MiniupnpdNetns, TheGatewayHoldsTheMappingTheClientMadeUntilItIsDeleted) {
  if (const auto missing = missingProgram())
    GTEST_SKIP() << *missing << " is not installed (packages miniupnpd, miniupnpc, nftables, iproute2)";
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string probe = binDir() + "/upnp_probe";
  const std::string listing = "upnpc -u http://192.168.77.1:5000/rootDesc.xml -l";
  const std::string mapping = "TCP 40123->192.168.77.2:40123 'Quillon Link'";

  const auto r = withRouter(folder, "1024-65535 192.168.77.0/24 1024-65535", [&] {
    std::string out;
    out += prefixed("map_", output(probe + " map 40123 'Quillon Link'"));
    out += "listed_after_map " + yesNo(output(listing).find(mapping) != std::string::npos) + "\n";
    out += prefixed("unmap_", output(probe + " unmap 40123"));
    const std::string after = output(listing);
    out += "listed_after_unmap " + yesNo(after.find(mapping) != std::string::npos) + "\n";
    out += "listing_works " + yesNo(after.find("ExternalIPAddress = 45.67.89.10") != std::string::npos) + "\n";
    return out;
  });
  if (!r) GTEST_SKIP() << "no network namespace can be made here (needs root)";
  const std::string log = routerLog(folder);
  ASSERT_EQ(r->count("setup"), 0u) << "ip could not make the veth pair";
  ASSERT_EQ(r->count("router"), 0u) << "unshare could not be started";
  ASSERT_EQ(r->at("ready"), "yes") << log;
  const std::map<std::string, std::string> expected = {
      {"ready", "yes"},
      {"map_gateway", "http://192.168.77.1:5000/ctl/IPConn"},
      {"map_service", "urn:schemas-upnp-org:service:WANIPConnection:2"},
      {"map_local", "192.168.77.2"},
      {"map_mapped", "yes"},
      {"map_external", "45.67.89.10"},
      {"map_home", "192.168.77.0/24"},
      {"listed_after_map", "yes"},
      {"unmap_gateway", "http://192.168.77.1:5000/ctl/IPConn"},
      {"unmap_service", "urn:schemas-upnp-org:service:WANIPConnection:2"},
      {"unmap_local", "192.168.77.2"},
      {"unmap_deleted", "yes"},
      {"unmap_external", "45.67.89.10"},
      {"unmap_home", "192.168.77.0/24"},
      {"listed_after_unmap", "no"},
      {"listing_works", "yes"},
  };
  EXPECT_EQ(*r, expected) << log;
}

// The own VLESS server's controller moved from 443 to 8443 while it runs:
// the router holds the new port's mapping and no longer the old one.
TEST(MiniupnpdNetns, AServerMovedToAnotherPortLeavesOnlyTheNewPortMapped) {
  if (const auto missing = missingProgram())
    GTEST_SKIP() << *missing << " is not installed (packages miniupnpd, miniupnpc, nftables, iproute2)";
  TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string probe = binDir() + "/upnp_probe";
  const auto r = withRouter(folder, "1-65535 192.168.77.0/24 1-65535", [&] {
    std::string out = output(probe + " server-move 443 8443");
    const std::string listing = output("upnpc -u http://192.168.77.1:5000/rootDesc.xml -l");
    // upnpc pads the ports of its listing with blanks.
    const auto listed = [&](const char* pattern) { return yesNo(std::regex_search(listing, std::regex(pattern))); };
    out += "listed_443 " + listed("TCP +443->") + "\n";
    out += "listed_8443 " + listed("TCP +8443->192\\.168\\.77\\.2:8443 +'Quillon Link'") + "\n";
    out += "listing_works " + yesNo(listing.find("ExternalIPAddress = 45.67.89.10") != std::string::npos) + "\n";
    return out;
  });
  if (!r) GTEST_SKIP() << "no network namespace can be made here (needs root)";
  ASSERT_EQ(r->count("setup"), 0u) << "ip could not make the veth pair";
  ASSERT_EQ(r->at("ready"), "yes") << routerLog(folder);
  const std::map<std::string, std::string> expected = {
      {"ready", "yes"},     {"started_run", "yes"},  {"started_mapped", "yes"},
      {"moved_run", "yes"}, {"moved_mapped", "yes"}, {"external", "45.67.89.10"},
      {"listed_443", "no"}, {"listed_8443", "yes"},  {"listing_works", "yes"},
  };
  EXPECT_EQ(*r, expected) << routerLog(folder);
}

}  // namespace
}  // namespace ql::test
