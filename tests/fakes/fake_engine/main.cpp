// fake_engine: a test double for the sing-box and xray programs.
//
//   sing-box run -c <file> | xray -c <file>   run a configuration
//   xray version                               print a version line
//   xray x25519 | sing-box generate wg-keypair print a fresh X25519 key pair
//
// Running a configuration: the JSON is parsed (a bad file exits 23 with a
// message); local rule-set files named in route.rule_set must exist; every
// "socks" or "mixed" inbound gets a real SOCKS5 server (no authentication,
// CONNECT only to loopback targets) on 127.0.0.1 at its port ("listen_port"
// or "port"). As a self-hosted server it also holds the ports a server would:
// a "vless" inbound gets a TCP listener (connections are accepted and closed)
// and a "wireguard" inbound or endpoint with a "listen_port" a bound UDP socket, both on 127.0.0.1;
// a port that is taken makes it exit 1 at once. It prints a few log lines on start (one with CR LF, one longer
// than 4 KiB, one naming the xray.location.asset variable) and exits 0 on
// SIGTERM or SIGINT.
//
// Switches from the environment:
//   QL_FAKE_ENGINE_REFUSE=<text>        print <text> and exit 1 at once
//   QL_FAKE_ENGINE_CRASH_AFTER_MS=<n>   exit 3 after n ms
//   QL_FAKE_ENGINE_EXIT_FILE=<path>     exit 4 once the file exists
//   QL_FAKE_ENGINE_TAIL=<text>          print <text> without a line feed last
//   QL_FAKE_ENGINE_IGNORE_TERM=1        ignore SIGTERM (only SIGKILL ends it)
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;

void Say(const std::string& text) {
  // Unbuffered so the lines reach the pipe in the order and chunks written.
  ssize_t ignored = write(1, text.data(), text.size());
  (void)ignored;
}

std::string Base64(const unsigned char* data, size_t len, bool url) {
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(len));
  out.resize(static_cast<size_t>(n));
  if (url) {
    for (auto& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!out.empty() && out.back() == '=') out.pop_back();
  }
  return out;
}

int PrintKeyPair(bool xrayStyle) {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr);
  if (!ctx || EVP_PKEY_keygen_init(ctx) <= 0 || EVP_PKEY_keygen(ctx, &key) <= 0) {
    std::fprintf(stderr, "key generation failed\n");
    return 1;
  }
  unsigned char priv[32], pub[32];
  size_t privLen = sizeof priv, pubLen = sizeof pub;
  EVP_PKEY_get_raw_private_key(key, priv, &privLen);
  EVP_PKEY_get_raw_public_key(key, pub, &pubLen);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(ctx);
  if (xrayStyle) {
    Say("Private key: " + Base64(priv, privLen, true) + "\n");
    Say("Public key: " + Base64(pub, pubLen, true) + "\n");
  } else {
    Say("PrivateKey: " + Base64(priv, privLen, false) + "\n");
    Say("PublicKey: " + Base64(pub, pubLen, false) + "\n");
  }
  return 0;
}

bool ReadAll(int fd, void* buf, size_t len) {
  auto* p = static_cast<unsigned char*>(buf);
  while (len > 0) {
    const ssize_t n = read(fd, p, len);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, size_t len) {
  const auto* p = static_cast<const unsigned char*>(buf);
  while (len > 0) {
    const ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

void Relay(int a, int b) {
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buf[16384];
  for (;;) {
    if (poll(fds, 2, -1) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !WriteAll(fds[1 - i].fd, buf, static_cast<size_t>(n))) return;
    }
  }
}

// One SOCKS5 session: no authentication, CONNECT to loopback targets only.
void ServeSocks(int client) {
  unsigned char head[2];
  int target = -1;
  auto reply = [&](unsigned char code) {
    const unsigned char r[10] = {5, code, 0, 1, 127, 0, 0, 1, 0, 0};
    WriteAll(client, r, sizeof r);
  };
  do {
    if (!ReadAll(client, head, 2) || head[0] != 5) break;
    std::vector<unsigned char> methods(head[1]);
    if (!ReadAll(client, methods.data(), methods.size())) break;
    bool noAuth = false;
    for (auto m : methods) noAuth = noAuth || m == 0;
    const unsigned char choice[2] = {5, static_cast<unsigned char>(noAuth ? 0 : 0xff)};
    if (!WriteAll(client, choice, 2) || !noAuth) break;
    unsigned char req[4];
    if (!ReadAll(client, req, 4) || req[0] != 5) break;
    if (req[1] != 1) {
      reply(7);  // command not supported
      break;
    }
    sockaddr_storage addr{};
    socklen_t addrLen = 0;
    bool loopback = false;
    if (req[3] == 1) {
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      a->sin_family = AF_INET;
      if (!ReadAll(client, &a->sin_addr, 4) || !ReadAll(client, &a->sin_port, 2)) break;
      loopback = (ntohl(a->sin_addr.s_addr) >> 24) == 127;
      addrLen = sizeof *a;
    } else if (req[3] == 4) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
      a->sin6_family = AF_INET6;
      if (!ReadAll(client, &a->sin6_addr, 16) || !ReadAll(client, &a->sin6_port, 2)) break;
      loopback = IN6_IS_ADDR_LOOPBACK(&a->sin6_addr);
      addrLen = sizeof *a;
    } else if (req[3] == 3) {
      unsigned char len;
      std::string host;
      if (!ReadAll(client, &len, 1)) break;
      host.resize(len);
      auto* a = reinterpret_cast<sockaddr_in*>(&addr);
      if (!ReadAll(client, host.data(), len) || !ReadAll(client, &a->sin_port, 2)) break;
      const uint16_t port = a->sin_port;
      auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
      if (host == "localhost") {
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        loopback = true;
        addrLen = sizeof *a;
      } else if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) == 1) {
        a->sin_family = AF_INET;
        loopback = (ntohl(a->sin_addr.s_addr) >> 24) == 127;
        addrLen = sizeof *a;
      } else if (inet_pton(AF_INET6, host.c_str(), &a6->sin6_addr) == 1) {
        a6->sin6_family = AF_INET6;
        a6->sin6_port = port;
        loopback = IN6_IS_ADDR_LOOPBACK(&a6->sin6_addr);
        addrLen = sizeof *a6;
      }  // any other name is never resolved: not loopback
    } else {
      reply(8);
      break;
    }
    if (!loopback) {
      reply(2);  // not allowed by the rule set: this double never leaves the machine
      break;
    }
    target = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (target < 0 || connect(target, reinterpret_cast<sockaddr*>(&addr), addrLen) != 0) {
      reply(5);  // connection refused
      break;
    }
    reply(0);
    Relay(client, target);
  } while (false);
  if (target >= 0) close(target);
  close(client);
}

int Listen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int BindUdp(int port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int RunConfig(const std::string& path) {
  if (const char* refuse = std::getenv("QL_FAKE_ENGINE_REFUSE")) {
    Say(std::string("refusing to start: ") + refuse + "\n");
    return 1;
  }
  // The whole reading of the file is one step: a value of the wrong type
  // (an inbound that is no object, a port that is text) is a bad file like
  // broken JSON, never a crash.
  struct Inbound {
    std::string type;
    int port;
  };
  std::vector<Inbound> inbounds;
  std::vector<Inbound> serverPorts;  // "vless" (TCP) and "wireguard" (UDP)
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open file");
    const json config = json::parse(in);
    if (config.is_object() && config.contains("route") && config["route"].is_object() &&
        config["route"].contains("rule_set")) {
      for (const auto& rs : config["route"]["rule_set"]) {
        if (rs.is_object() && rs.value("type", "") == "local") {
          const std::string file = rs.value("path", "");
          struct stat st {};
          if (stat(file.c_str(), &st) != 0) {
            Say("FATAL rule-set " + rs.value("tag", "") + ": open " + file + ": no such file\n");
            return 23;
          }
        }
      }
    }
    if (config.is_object() && config.contains("inbounds") && config["inbounds"].is_array()) {
      for (const auto& in : config["inbounds"]) {
        const std::string type = in.value("type", in.value("protocol", ""));
        if (type == "vless" || type == "wireguard") {
          serverPorts.push_back(
              {type, in.contains("listen_port") ? in["listen_port"].get<int>() : in.value("port", 0)});
          continue;
        }
        if (type != "socks" && type != "mixed") continue;
        const int port = in.contains("listen_port") ? in["listen_port"].get<int>() : in.value("port", 0);
        if (port < 0 || port > 65535) throw std::out_of_range("port " + std::to_string(port) + " out of range");
        inbounds.push_back({type, port});
      }
    }
    if (config.is_object() && config.contains("endpoints") && config["endpoints"].is_array()) {
      for (const auto& ep : config["endpoints"]) {
        if (ep.is_object() && ep.value("type", "") == "wireguard" && ep.contains("listen_port"))
          serverPorts.push_back({"wireguard", ep.value("listen_port", 0)});
      }
    }
    for (const auto& s : serverPorts)
      if (s.port < 0 || s.port > 65535) throw std::out_of_range("port " + std::to_string(s.port) + " out of range");
  } catch (const std::exception& e) {
    Say("FATAL decode config " + path + ": " + e.what() + "\n");
    return 23;
  }

  std::vector<int> listeners;
  for (const auto& inbound : inbounds) {
    const int fd = Listen(inbound.port);
    if (fd < 0) {
      Say("FATAL listen 127.0.0.1:" + std::to_string(inbound.port) + ": " + std::strerror(errno) + "\n");
      return 1;
    }
    listeners.push_back(fd);
    Say("inbound/" + inbound.type + ": listening on 127.0.0.1:" + std::to_string(inbound.port) + "\n");
  }

  std::vector<int> serverListeners;
  for (const auto& server : serverPorts) {
    const bool udp = server.type == "wireguard";
    const int fd = udp ? BindUdp(server.port) : Listen(server.port);
    if (fd < 0) {
      Say("FATAL listen " + std::string(udp ? "udp" : "tcp") + " 127.0.0.1:" + std::to_string(server.port) + ": " +
          std::strerror(errno) + "\n");
      return 1;
    }
    if (!udp) serverListeners.push_back(fd);
    Say("inbound/" + server.type + ": listening on 127.0.0.1:" + std::to_string(server.port) + "\n");
  }
  for (int fd : serverListeners) {
    std::thread([fd] {
      for (;;) {
        const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0)
          close(c);
        else if (errno != EINTR && errno != ECONNABORTED)
          return;
      }
    }).detach();
  }

  Say("fake engine started\r\n");
  Say("\r\n");
  Say("long line " + std::string(5000, 'x') + "\n");
  const char* asset = std::getenv("xray.location.asset");
  Say(std::string("xray.location.asset=") + (asset ? asset : "") + "\r\n");

  for (int fd : listeners) {
    std::thread([fd] {
      for (;;) {
        const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
          if (errno == EINTR || errno == ECONNABORTED) continue;
          return;
        }
        std::thread(ServeSocks, c).detach();
      }
    }).detach();
  }

  const auto started = std::chrono::steady_clock::now();
  const char* crash = std::getenv("QL_FAKE_ENGINE_CRASH_AFTER_MS");
  const long crashMs = crash ? std::atol(crash) : -1;
  const char* exitFile = std::getenv("QL_FAKE_ENGINE_EXIT_FILE");
  const bool ignoreTerm = std::getenv("QL_FAKE_ENGINE_IGNORE_TERM") != nullptr;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  int code = 0;
  for (;;) {
    timespec tick{0, 20 * 1000 * 1000};
    const int sig = sigtimedwait(&set, nullptr, &tick);
    if (sig == SIGINT || (sig == SIGTERM && !ignoreTerm)) {
      Say("received signal " + std::to_string(sig) + ", exiting\n");
      break;
    }
    if (crashMs >= 0 && std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(crashMs)) {
      Say("crashing as told\n");
      code = 3;
      break;
    }
    struct stat st {};
    if (exitFile && stat(exitFile, &st) == 0) {
      Say("exit file found\n");
      code = 4;
      break;
    }
  }
  if (const char* tail = std::getenv("QL_FAKE_ENGINE_TAIL")) Say(tail);
  _exit(code);  // detached relay threads may still run
}

int Usage() {
  std::fprintf(stderr, "usage: run -c <file> | -c <file> | version | x25519 | generate wg-keypair\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Block the stop signals before any thread starts, so the main loop gets them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  const std::string self = argv[0];
  const bool xrayName = self.size() >= 4 && self.compare(self.size() - 4, 4, "xray") == 0;
  if (args.size() == 1 && args[0] == "version") {
    Say(xrayName ? "Xray 1.8.24 (fake engine) Custom (go1.22 linux/amd64)\nA test double.\n"
                 : "sing-box version 1.11.0 (fake engine)\n");
    return 0;
  }
  if (args.size() == 1 && args[0] == "x25519") return PrintKeyPair(true);
  if (args.size() == 2 && args[0] == "generate" && args[1] == "wg-keypair") return PrintKeyPair(false);
  if (args.size() == 3 && args[0] == "run" && args[1] == "-c") return RunConfig(args[2]);
  if (args.size() == 2 && args[0] == "-c") return RunConfig(args[1]);
  return Usage();
}
