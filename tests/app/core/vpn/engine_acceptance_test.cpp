// The built configuration runs in the stand-in engine the way the helper runs
// it: rule-set placeholders replaced by the rule-set files' paths, then
// "sing-box run -c <file>". Every SOCKS probe inbound must then carry a
// connection to a loopback peer.
#include "app/core/vpn/sing_box_config_input.h"
#include "fake_engines.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program; start() passes it on so that the engine inherits
// the test's environment.
extern char** environ;

namespace ql::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty string, which
// then fails in the JSON parser.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty, because an empty string is found at every position.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads back
// into `port`. On failure the result is -1 and `port` keeps its old value. The caller owns the
// returned descriptor.
int loopbackListener(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

// MSG_NOSIGNAL turns a write to a closed peer into an error return, where SIGPIPE would end the
// whole test program. A partial send counts as failure, which is enough for the few bytes sent
// here.
bool sendAll(int fd, const std::string& data) {
  return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

// Waits up to 10 seconds for each piece and returns what has arrived so far on a timeout, a closed
// connection or an error. Callers therefore have to check the length or compare the whole text.
// Asking for no more than the missing bytes leaves whatever follows in the socket for the next
// call.
std::string recvExactly(int fd, std::size_t n) {
  std::string out;
  char buf[256];
  while (out.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) break;
    const ssize_t got = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

// Through the SOCKS5 inbound on `socksPort` to the echo peer on `peerPort`.
std::string echoThroughSocks(int socksPort, int peerPort, const std::string& payload) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(socksPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string result;
  // SOCKS5 greeting: version 5, one method offered, no authentication; the proxy must answer with
  // version 5 and that same method. The explicit lengths matter because the strings contain zero
  // bytes, where a plain C string would end.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && sendAll(fd, std::string("\x05\x01\x00", 3)) &&
      recvExactly(fd, 2) == std::string("\x05\x00", 2)) {
    std::string req("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
    req.push_back(static_cast<char>(peerPort >> 8));
    req.push_back(static_cast<char>(peerPort & 0xff));
    if (sendAll(fd, req)) {
      // For an IPv4 address the reply is 4 header bytes, 4 address bytes and 2 port bytes. Its
      // second byte is the status, and 0 means connected. On any other outcome `result` stays
      // empty, so the caller's comparison fails.
      const std::string reply = recvExactly(fd, 10);
      if (reply.size() == 10 && reply[1] == 0 && sendAll(fd, payload)) result = recvExactly(fd, payload.size());
    }
  }
  close(fd);
  return result;
}

// Owns one engine process and the read end of its output pipe. The destructor asks the process to
// stop and waits for it, so no zombie is left and the next configuration starts after this engine
// has gone.
struct Engine {
  pid_t pid = -1;
  int out = -1;
  std::string output;

  // Reads the engine's output until `marker` shows up or it exits.
  bool waitFor(const std::string& marker) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    char buf[4096];
    // The search covers everything collected so far, so a marker split between two reads is still
    // found. Polling in steps of 200 ms lets the 20 second deadline be noticed while the engine
    // prints nothing.
    while (output.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      const ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return false;
      output.append(buf, static_cast<std::size_t>(n));
    }
    return output.find(marker) != std::string::npos;
  }

  ~Engine() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    if (out >= 0) close(out);
  }
};

void start(Engine& e, const fs::path& program, const fs::path& config) {
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and standard error share one pipe, so `output` also holds the error text shown
  // when an assertion fails.
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  // argv takes pointers to writable characters, so the arguments live in named strings that last
  // until posix_spawn returns.
  std::string prog = program.string(), run = "run", c = "-c", path = config.string();
  char* argv[] = {prog.data(), run.data(), c.data(), path.data(), nullptr};
  ASSERT_EQ(posix_spawn(&e.pid, prog.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end; otherwise read() would never report end of file after
  // the engine exits.
  close(pipefd[1]);
  e.out = pipefd[0];
}

// A loopback echo peer (one read, echoed back, per connection) that stops and
// joins its thread however the test ends, so a failed assertion reports the
// failure instead of aborting the program.
struct EchoPeer {
  int port = 0;
  int fd = -1;
  std::thread thread;
  EchoPeer() {
    fd = loopbackListener(port);
    if (fd < 0) return;
    thread = std::thread([listener = fd] {
      for (;;) {
        // The thread works on its own copy of the descriptor number and leaves the loop once
        // accept4 fails, which is how the destructor ends it.
        const int c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        char buf[256];
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n > 0) send(c, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        close(c);
      }
    });
  }
  ~EchoPeer() {
    if (fd < 0) return;
    // On Linux, shutdown wakes the blocked accept4 with an error. The descriptor is closed after
    // the join, so the thread cannot accept on a number that has been reused for something else.
    shutdown(fd, SHUT_RDWR);
    if (thread.joinable()) thread.join();
    close(fd);
  }
};

// Removes the folder however the test ends.
struct RemovedAtEnd {
  fs::path path;
  ~RemovedAtEnd() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

TEST(SingBoxEngineAcceptance, BuiltConfigurationsRunAndEveryProbeInboundCarriesTraffic) {
  const fs::path dir = fs::temp_directory_path() / ("ql_singbox_accept_" + std::to_string(::getpid()));
  // Declared before the echo peer and the engines, so it is destroyed after them and the folder
  // outlives the processes that use it.
  const RemovedAtEnd cleanup{dir};
  InstallFakeEngines(dir, /*singBox=*/true, /*xray=*/false);
  EchoPeer echo;
  ASSERT_GE(echo.fd, 0);
  const int peerPort = echo.port;

  const fs::path golden = fs::path(QL_SOURCE_DIR) / "tests/app/core/vpn/golden";
  for (const char* name : {"everything", "alt-probes-3", "adblock-geosite", "wireguard-endpoint", "empty"}) {
    SCOPED_TRACE(name);
    SingBoxConfigBuilder b =
        singBoxBuilderFromJson(OrderedJson::parse(readFile(golden / (std::string(name) + ".input.json"))));
    std::string text = b.buildJsonString();
    replaceAll(text, SingBoxConfigBuilder::kGeoipRuPlaceholder, (dir / "geoip-ru.srs").string());
    replaceAll(text, SingBoxConfigBuilder::kGeositeAdsPlaceholder, (dir / "geosite-ads.srs").string());
    OrderedJson doc = OrderedJson::parse(text);
    std::vector<int> socksPorts;
    for (auto& in : doc["inbounds"]) {
      if (in["type"] != "socks") continue;
      // The probe inbounds' fixed ports move to free ones so parallel tests never collide.
      in["listen_port"] = FreeLoopbackPort();
      socksPorts.push_back(in["listen_port"].get<int>());
    }
    const fs::path config = dir / "singbox-config.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the engine reads it.
    std::ofstream(config, std::ios::binary) << doc.dump(2);

    Engine engine;
    start(engine, dir / "sing-box", config);
    ASSERT_TRUE(engine.waitFor("fake engine started")) << engine.output;
    // Without this check a configuration with no SOCKS inbound would pass, because the loop below
    // would test nothing.
    ASSERT_FALSE(socksPorts.empty());
    for (int port : socksPorts) {
      // The port in the payload ties each answer to its own inbound. The text must stay within the
      // 256 bytes the echo peer reads at once.
      EXPECT_EQ(echoThroughSocks(port, peerPort, "ping " + std::to_string(port)), "ping " + std::to_string(port))
          << "inbound on " << port << "\n"
          << engine.output;
    }
  }
}

}  // namespace
}  // namespace ql::test
