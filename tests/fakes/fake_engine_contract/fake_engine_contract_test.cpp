/*
 * Runs the fake xray and sing-box programs as real child processes and checks what a caller sees
 * of them: exit codes, output, generated keys, SOCKS replies and held ports. The fixture installs
 * the engines into a fresh temporary directory for each test and writes the config files there. A
 * test either runs a program to its end with RunProgram or keeps it alive between Spawn and
 * Finish. Finish has to be called once per Child, because it closes the output pipe and reaps the
 * process. It blocks until the output ends, so an engine that keeps serving must get SIGTERM
 * first.
 */
#include "fake_engines.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable; Spawn reads it to pass on the inherited
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RunResult {
  // Stays -1 for a child that a signal ended, so a check for a code above 0 tells an orderly
  // failure from a crash.
  int exitCode = -1;
  std::string output;
};

struct Child {
  pid_t pid = -1;
  // Read end of one pipe that carries both stdout and stderr of the child; the Child owns it until
  // Finish closes it.
  int out = -1;
};

Child Spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            int* stdinWrite = nullptr) {
  // posix_spawn takes arrays of writable char pointers, so the strings are copied into storage of
  // their own. The pointers are collected only once that vector is complete, as further growth
  // could move the strings and leave stale pointers. The same holds for envStore below.
  std::vector<std::string> argvStore{program};
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The caller's entries go in front of the inherited ones. A lookup that takes the first match,
  // as glibc's getenv does, then sees the caller's value when a name occurs twice.
  std::vector<std::string> envStore(env);
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2], in[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  // The child must not keep the write end of its own stdin open, or it would never read an end of
  // file there.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up its copy of the write end at once; while it stayed open, the read loop in
  // Finish would not see the end of the output even after the child had exited.
  close(out[1]);
  close(in[0]);
  // With stdinWrite the caller takes over the write end and has to close it; without it the child
  // finds an empty stdin that ends immediately.
  if (stdinWrite) {
    *stdinWrite = in[1];
  } else {
    close(in[1]);
  }
  c.out = out[0];
  return c;
}

// Drains the pipe before waiting: a child blocked on a full pipe could not exit, and a waitpid
// placed first would then hang.
RunResult Finish(Child c) {
  RunResult r;
  char buf[4096];
  ssize_t n;
  while ((n = read(c.out, buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
  close(c.out);
  int status = 0;
  waitpid(c.pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so an end by signal is reported as -1.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {}, const std::string& input = "") {
  int in = -1;
  Child c = Spawn(program, args, env, &in);
  if (!input.empty()) {
    // The input is written in one go before any output is read, which suits short inputs such as
    // the 45 bytes of a base64 key and its newline.
    EXPECT_EQ(write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  }
  // Closing the pipe is what tells a program reading stdin that its input is complete.
  close(in);
  return Finish(c);
}

// Key lines: the name is the text before the first ":" without blanks, in
// lower case; the value is the rest without leading blanks/tabs and trailing
// CR, LF or blanks.
std::map<std::string, std::string> KeyLines(const std::string& output) {
  std::map<std::string, std::string> keys;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // A last line without a newline still counts: end becomes the output's size, start moves past
    // it and the loop stops.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name;
    for (char ch : line.substr(0, colon))
      if (ch != ' ') name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string value = line.substr(colon + 1);
    // For a value of nothing but blanks the search returns npos, and erase(0, npos) empties the
    // string. As a whole, "Private key: abc=" followed by CR gives the name "privatekey" and the
    // value "abc=".
    value.erase(0, value.find_first_not_of(" \t"));
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.pop_back();
    // A name that occurs twice keeps its last value.
    keys[name] = value;
  }
  return keys;
}

// Standard base64 of a key in either alphabet, with padding restored.
std::string StandardBase64(std::string key) {
  // A 32-byte key without padding has 43 characters, so the loop below adds one "=" to reach 44,
  // the next multiple of four.
  for (auto& ch : key) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
  while (key.size() % 4) key += '=';
  return key;
}

// EVP_DecodeBlock counts whole groups of three bytes, padding included: 44 characters give 33, and
// taking off the one trailing "=" leaves 32. Text it rejects yields 0, which fails the length
// checks of the key test.
size_t DecodedLength(const std::string& b64) {
  unsigned char out[64];
  const int n = EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0) return 0;
  size_t pad = 0;
  for (auto it = b64.rbegin(); it != b64.rend() && *it == '='; ++it) ++pad;
  return static_cast<size_t>(n) - pad;
}

class FakeEngineContract : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/ql-fake-engine-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array and not a literal.
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    ql::test::InstallFakeEngines(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Engine(const char* name) const { return (dir_ / name).string(); }
  // The counter gives each call its own file, cfg1.json, then cfg2.json, so a test can hold
  // several configurations at once.
  std::string WriteConfig(const std::string& text) {
    const std::string path = (dir_ / ("cfg" + std::to_string(++configs_) + ".json")).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before an engine can open it.
    std::ofstream(path) << text;
    return path;
  }
  fs::path dir_;
  int configs_ = 0;
};

TEST_F(FakeEngineContract, XrayVersionFirstLineIsTheVersion) {
  const RunResult r = RunProgram(Engine("xray"), {"version"});
  EXPECT_EQ(r.exitCode, 0);
  // Cuts at CR or LF, whichever comes first; output without either is taken whole.
  const std::string first = r.output.substr(0, r.output.find_first_of("\r\n"));
  EXPECT_EQ(first.rfind("Xray ", 0), 0u) << first;
}

// Each program runs twice: the first pair is checked in full, the second only shows that the
// private key changes from run to run.
TEST_F(FakeEngineContract, KeyPairsAreRealX25519Keys) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* publicName;
  } cases[] = {{"xray", {"x25519"}, "publickey"}, {"sing-box", {"generate", "wg-keypair"}, "publickey"}};
  for (const auto& c : cases) {
    const RunResult first = RunProgram(Engine(c.program), c.args);
    const RunResult second = RunProgram(Engine(c.program), c.args);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const auto keys = KeyLines(first.output);
    // The at() calls below throw for a missing name, so presence is asserted first and the output
    // is shown on failure.
    ASSERT_EQ(keys.count("privatekey"), 1u) << first.output;
    ASSERT_EQ(keys.count(c.publicName), 1u) << first.output;
    const std::string priv = StandardBase64(keys.at("privatekey"));
    const std::string pub = StandardBase64(keys.at(c.publicName));
    EXPECT_EQ(DecodedLength(priv), 32u);
    EXPECT_EQ(DecodedLength(pub), 32u);
    // An independent X25519 implementation derives the same public key.
    const RunResult derived = RunProgram("/usr/bin/wg", {"pubkey"}, {}, priv + "\n");
    ASSERT_EQ(derived.exitCode, 0) << derived.output;
    // wg prints standard padded base64 and a newline, which is why the fake's key went through
    // StandardBase64 before this comparison.
    EXPECT_EQ(derived.output, pub + "\n") << c.program;
    EXPECT_NE(KeyLines(second.output).at("privatekey"), keys.at("privatekey")) << "keys must be fresh";
  }
}

TEST_F(FakeEngineContract, BadConfigurationsExitNonZeroWithAMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expectedText;
  } cases[] = {
      {"not json", {"run", "-c", WriteConfig("{oops")}, "FATAL decode config"},
      {"missing file", {"run", "-c", (dir_ / "absent.json").string()}, "cannot open file"},
      {"missing rule set",
       {"run", "-c",
        WriteConfig(
            R"({"route":{"rule_set":[{"type":"local","tag":"geoip-ru","path":"/nonexistent/geoip-ru.srs"}]}})")},
       "rule-set geoip-ru"},
      {"unknown command", {"frobnicate"}, "usage:"},
      {"port as text",
       {"run", "-c", WriteConfig(R"({"inbounds":[{"type":"mixed","listen_port":"1080"}]})")},
       "FATAL decode config"},
      {"inbound not an object", {"run", "-c", WriteConfig(R"({"inbounds":[7]})")}, "FATAL decode config"},
      {"rule set type not text",
       {"run", "-c", WriteConfig(R"({"route":{"rule_set":[{"type":1,"path":"/x"}]}})")},
       "FATAL decode config"},
      {"port out of range",
       {"run", "-c", WriteConfig(R"({"inbounds":[{"protocol":"socks","port":70000}]})")},
       "FATAL decode config"},
  };
  // Both checks are needed: the code shows that the engine gave up by itself, the text that it
  // gave up for the reason of this row.
  for (const auto& c : cases) {
    const RunResult r = RunProgram(Engine("sing-box"), c.args);
    // A bad file is an orderly exit with a code, not a crash.
    EXPECT_GT(r.exitCode, 0) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.expectedText), std::string::npos) << c.name << ": " << r.output;
  }
}

// Compares the very end of the output instead of searching it, so the "tail" row proves that the
// last text comes through without a newline after it.
TEST_F(FakeEngineContract, EnvironmentSwitchesEndTheEngine) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    int exitCode;
    const char* lastText;
  } cases[] = {
      {"refuse", {"QL_FAKE_ENGINE_REFUSE=no licence"}, 1, "refusing to start: no licence\n"},
      {"crash timer", {"QL_FAKE_ENGINE_CRASH_AFTER_MS=100"}, 3, "crashing as told\n"},
      {"exit file", {"QL_FAKE_ENGINE_EXIT_FILE=" + (dir_ / "stop-now").string()}, 4, "exit file found\n"},
      {"tail", {"QL_FAKE_ENGINE_CRASH_AFTER_MS=0", "QL_FAKE_ENGINE_TAIL=no newline"}, 3, "no newline"},
  };
  // Exists before the first engine starts, but only the "exit file" row passes its path to the
  // engine.
  std::ofstream(dir_ / "stop-now") << "";
  const std::string config = WriteConfig("{}");
  for (const auto& c : cases) {
    const RunResult r = RunProgram(Engine("xray"), {"-c", config}, c.env);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.output;
    const std::string last = c.lastText;
    // Without this check the subtraction below would wrap around for a short output and substr
    // would throw.
    ASSERT_GE(r.output.size(), last.size()) << c.name;
    EXPECT_EQ(r.output.substr(r.output.size() - last.size()), last) << c.name;
  }
}

// A SOCKS5 exchange with the fake; returns the reply code, or -1.
int SocksConnect(int socksPort, const std::vector<unsigned char>& request, int* fdOut = nullptr) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(socksPort));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int code = -1;
  // Version 5, one method offered, method 0 for no authentication; the server has to answer 5, 0
  // before the request is sent.
  const unsigned char hello[3] = {5, 1, 0};
  // A reply with an IPv4 address takes 10 bytes: four of header, four of address, two of port. Its
  // second byte is the reply code, 0 for success.
  unsigned char choice[2], reply[10];
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && write(s, hello, 3) == 3 &&
      recv(s, choice, 2, MSG_WAITALL) == 2 && choice[0] == 5 && choice[1] == 0 &&
      write(s, request.data(), request.size()) == static_cast<ssize_t>(request.size()) &&
      recv(s, reply, 10, MSG_WAITALL) == 10) {
    code = reply[1];
  }
  // Only a successful exchange hands the socket over, and the caller then has to close it;
  // otherwise it is closed here and fdOut is left untouched.
  if (fdOut && code == 0) {
    *fdOut = s;
  } else {
    close(s);
  }
  return code;
}

TEST_F(FakeEngineContract, SocksInboundsRelayToLoopbackOnlyAndSigtermEndsCleanly) {
  // A listener of this test as the CONNECT target.
  const int target = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in t{};
  t.sin_family = AF_INET;
  t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still 0 here, so the system picks a free one; getsockname below reads it back.
  ASSERT_EQ(bind(target, reinterpret_cast<sockaddr*>(&t), sizeof t), 0);
  listen(target, 4);
  socklen_t len = sizeof t;
  getsockname(target, reinterpret_cast<sockaddr*>(&t), &len);
  // A SOCKS request carries the port with the high byte first: 50000 is 0xC350 and becomes 0xC3,
  // 0x50.
  const unsigned char tp[2] = {static_cast<unsigned char>(ntohs(t.sin_port) >> 8),
                               static_cast<unsigned char>(ntohs(t.sin_port) & 0xff)};

  // Two inbounds in the two engines' spellings, on free ports.
  const int p1 = ql::test::FreeLoopbackPort(), p2 = ql::test::FreeLoopbackPort();
  // The tun inbound between the two has no port, so the test also shows that such an entry does
  // not keep its neighbours from being served.
  const std::string config =
      WriteConfig(R"({"inbounds":[{"type":"mixed","listen":"127.0.0.1","listen_port":)" + std::to_string(p1) +
                  R"(},{"type":"tun","tag":"tun-in"},)"
                  R"({"protocol":"socks","listen":"127.0.0.1","port":)" +
                  std::to_string(p2) + "}]}");
  Child engine = Spawn(Engine("xray"), {"-c", config});
  for (int port : {p1, p2}) {
    int code = -1;
    // The engine needs time to open its ports, so a failed exchange is repeated up to 200 times
    // with 20 ms between tries, about four seconds of waiting.
    for (int i = 0; i < 200 && code != 0; ++i) {
      code = SocksConnect(port, {5, 1, 0, 1, 127, 0, 0, 1, tp[0], tp[1]});
      if (code != 0) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(code, 0) << port;
    // Takes the engine's connection off the queue in each round, so that a later accept gets the
    // connection of its own request and not a leftover.
    const int peer = accept(target, nullptr, nullptr);
    EXPECT_GE(peer, 0);
    close(peer);
  }
  // Domain names are never resolved and only loopback targets are allowed.
  const std::string host = "example.invalid";
  // Address type 3 is a name: one length byte, the characters, then the two port bytes, here port
  // 80.
  std::vector<unsigned char> byName = {5, 1, 0, 3, static_cast<unsigned char>(host.size())};
  byName.insert(byName.end(), host.begin(), host.end());
  byName.insert(byName.end(), {0, 80});
  // Reply code 2 is the SOCKS5 answer for a connection the rules do not allow.
  EXPECT_EQ(SocksConnect(p1, byName), 2);
  // "localhost" and an IPv4 literal given as a name both reach the listener.
  for (const std::string name : {"localhost", "127.0.0.1"}) {
    std::vector<unsigned char> req = {5, 1, 0, 3, static_cast<unsigned char>(name.size())};
    req.insert(req.end(), name.begin(), name.end());
    req.insert(req.end(), {tp[0], tp[1]});
    int fd = -1;
    // Asks for the socket this time, as bytes sent into it must come out at the listener's side.
    EXPECT_EQ(SocksConnect(p1, req, &fd), 0) << name;
    const int peer = accept(target, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(write(fd, "abc", 3), 3);
    char buf[3];
    EXPECT_EQ(recv(peer, buf, 3, MSG_WAITALL), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
    close(peer);
    close(fd);
  }
  // Only CONNECT is offered.
  EXPECT_EQ(SocksConnect(p1, {5, 2, 0, 1, 127, 0, 0, 1, tp[0], tp[1]}), 7);

  // Exit code 0 requires the engine to handle the signal; dying from it would make Finish report
  // -1.
  kill(engine.pid, SIGTERM);
  const RunResult r = Finish(engine);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("fake engine started\r\n"), std::string::npos);
  // The line is longer than the 4096-byte buffer in Finish, so it arrives whole only when the
  // pieces of several reads are joined.
  EXPECT_NE(r.output.find("long line " + std::string(5000, 'x') + "\n"), std::string::npos);
  close(target);
}

// As a self-hosted server the fake holds the ports a real server would, and
// ends at once, as a real one does, when such a port is taken.
TEST_F(FakeEngineContract, ServerInboundsHoldTheirPorts) {
  // Returns true when the port is free. The probe closes its socket at once and so does not keep
  // the port itself.
  auto bindProbe = [](int type, int port) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return bound;
  };
  const int tcpPort = ql::test::FreeLoopbackPort(), udpPort = ql::test::FreeLoopbackPort();
  const std::string vless =
      WriteConfig(R"({"inbounds":[{"protocol":"vless","port":)" + std::to_string(tcpPort) + "}]}");
  // The second endpoint names no port and so gives the engine nothing to hold; it must not stop
  // the engine from starting.
  const std::string wg = WriteConfig(R"({"endpoints":[{"type":"wireguard","listen_port":)" + std::to_string(udpPort) +
                                     R"(},{"type":"wireguard","tag":"client-without-port"}]})");
  Child xray = Spawn(Engine("xray"), {"-c", vless});
  Child singBox = Spawn(Engine("sing-box"), {"run", "-c", wg});
  bool held = false;
  for (int i = 0; i < 200 && !held; ++i) {
    // Counts as held only when both engines refuse the probe in the same pass, since they start
    // independently.
    held = !bindProbe(SOCK_STREAM, tcpPort) && !bindProbe(SOCK_DGRAM, udpPort);
    if (!held) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(held);

  // A second server on the same ports cannot start.
  const RunResult second = RunProgram(Engine("xray"), {"-c", vless});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.output.find("FATAL listen tcp 127.0.0.1:" + std::to_string(tcpPort)), std::string::npos)
      << second.output;
  // The same rule for UDP; RunProgram returns only because the second engine ends by itself.
  const RunResult secondWg = RunProgram(Engine("sing-box"), {"run", "-c", wg});
  EXPECT_EQ(secondWg.exitCode, 1);
  EXPECT_NE(secondWg.output.find("FATAL listen udp 127.0.0.1:" + std::to_string(udpPort)), std::string::npos)
      << secondWg.output;

  // Both engines are signalled before either is waited for; Finish would block on one that is
  // still serving.
  kill(xray.pid, SIGTERM);
  kill(singBox.pid, SIGTERM);
  EXPECT_EQ(Finish(xray).exitCode, 0);
  EXPECT_EQ(Finish(singBox).exitCode, 0);
  EXPECT_TRUE(bindProbe(SOCK_STREAM, tcpPort));  // nothing ever connected: no TIME_WAIT
  EXPECT_TRUE(bindProbe(SOCK_DGRAM, udpPort));
}

}  // namespace
