#pragma once
// Server configurations for the fake engines, a look at which server process
// runs, and checks that a key pair is a real X25519 pair.

#include <openssl/evp.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

#include "helper_service/engine/engine_process.h"
#include "tests/helper_service/engine/engine_test_util.h"
#include "tests/support/run_program.h"

namespace ql::helper::test {

// An xray server configuration: the fake engine holds the VLESS port.
inline std::string XrayServerConfig(int port) {
  return R"({"inbounds":[{"protocol":"vless","listen":"127.0.0.1","port":)" + std::to_string(port) +
         R"(,"streamSettings":{"security":"reality","realitySettings":{"privateKey":"c2VjcmV0LWtleQ"}}}]})";
}

// A sing-box WireGuard server configuration: the fake engine binds the UDP port.
inline std::string WgServerConfig(int port) {
  return R"({"endpoints":[{"type":"wireguard","tag":"wg-in","listen_port":)" + std::to_string(port) +
         R"(,"private_key":"c2VjcmV0LWtleQ==","address":["10.66.0.1/24"]}]})";
}

// A server start request: the header lines and the configuration blob.
inline std::string Request(const std::string& head, const std::string& config) {
  return head + "CONFIG=" + std::to_string(config.size()) + "\n" + config;
}

// A UDP socket bound to 127.0.0.1 on a port the kernel picks.
inline int BindUdpLoopback(int* port) { return BindLoopback(SOCK_DGRAM, port); }

// Pids of `program` running from `programDir` with `configPath` as its last
// argument.
inline std::vector<pid_t> ServersRunning(const fs::path& programDir, const std::string& program,
                                         const std::string& configPath) {
  std::vector<pid_t> found;
  for (pid_t pid : EnginesRunningFrom(programDir)) {
    char target[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0 || fs::path(std::string(target, static_cast<size_t>(n))).filename() != program) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string tail = std::string(1, '\0') + configPath + std::string(1, '\0');
    if (cmdline.size() >= tail.size() && cmdline.compare(cmdline.size() - tail.size(), tail.size(), tail) == 0)
      found.push_back(pid);
  }
  return found;
}

// Waits until exactly one such server runs and returns it; -1 otherwise.
inline pid_t OneServer(const fs::path& programDir, const std::string& program, const std::string& configPath,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto pids = ServersRunning(programDir, program, configPath);
    if (pids.size() == 1) return pids.front();
    if (std::chrono::steady_clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline std::vector<unsigned char> DecodeBase64(std::string text) {
  for (auto& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (text.size() % 4 != 0) text.push_back('=');
  std::vector<unsigned char> out(text.size());
  const int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  size_t len = static_cast<size_t>(n);
  for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --len;
  out.resize(len);
  return out;
}

// True when `publicKey` is the X25519 public key of `privateKey` (both in
// base64 or base64url, 32 bytes each), computed here with OpenSSL.
inline bool IsX25519Pair(const std::string& privateKey, const std::string& publicKey) {
  const auto priv = DecodeBase64(privateKey);
  const auto pub = DecodeBase64(publicKey);
  if (priv.size() != 32 || pub.size() != 32) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), priv.size());
  if (key == nullptr) return false;
  unsigned char derived[32];
  size_t len = sizeof derived;
  const bool ok = EVP_PKEY_get_raw_public_key(key, derived, &len) == 1 && len == 32;
  EVP_PKEY_free(key);
  return ok && std::equal(pub.begin(), pub.end(), derived);
}

// What `wg pubkey` (wireguard-tools) makes of `privateKey`, without the line
// end; empty when wg cannot be run.
inline std::string WgPubkey(const std::string& privateKey) {
  const char* wg = nullptr;
  for (const char* p : {"/usr/bin/wg", "/bin/wg", "/usr/sbin/wg"})
    if (access(p, X_OK) == 0) wg = p;
  if (wg == nullptr) return {};
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char arg0[] = "wg", arg1[] = "pubkey";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, wg, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  std::string result;
  if (rc == 0) {
    const std::string line = privateKey + "\n";
    (void)!write(in[1], line.data(), line.size());
    close(in[1]);
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<size_t>(n));
    int st = 0;
    waitpid(pid, &st, 0);
  } else {
    close(in[1]);
  }
  close(out[0]);
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

}  // namespace ql::helper::test
