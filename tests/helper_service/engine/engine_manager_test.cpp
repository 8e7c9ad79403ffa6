#include "helper_service/engine/engine_manager.h"

#include "fake_engines.h"
#include "helper_service/engine/tun_config.h"
#include "tests/helper_service/engine/engine_test_util.h"
#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ql::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using namespace test;

// ---------------------------------------------------------------- helpers

class ScriptedTun : public TunAdapterProbe {
 public:
  explicit ScriptedTun(std::vector<unsigned> answers = {0}) : answers_(std::move(answers)) {}
  unsigned FindTunInterfaceIndex() override {
    std::lock_guard lock(mutex_);
    ++calls_;
    const unsigned v = answers_.front();
    if (answers_.size() > 1) answers_.erase(answers_.begin());
    return v;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<unsigned> answers_;
  int calls_ = 0;
};

struct StateRecorder {
  std::mutex mutex;
  std::vector<std::string> words;
  EngineStateCallback Callback() {
    return [this](const std::string& w) {
      std::lock_guard lock(mutex);
      words.push_back(w);
    };
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(words, {});
  }
};

std::string SingBoxConfig(int socksPort) {
  return R"({
  "log": { "level": "info" },
  "inbounds": [ { "type": "mixed", "tag": "probe-in", "listen": "127.0.0.1", "listen_port": )" +
         std::to_string(socksPort) + R"( } ],
  "outbounds": [ { "type": "vless", "tag": "srv-1", "server": "198.51.100.4", "server_port": 443 },
                 { "type": "wireguard", "tag": "srv-2", "address": "198.51.100.9" } ],
  "route": { "rule_set": [
    { "type": "local", "tag": "geoip-ru", "format": "binary", "path": "__GEOIP_RU_SRS__" },
    { "type": "local", "tag": "geosite-ads", "format": "binary", "path": "__GEOSITE_ADS_SRS__" } ] }
})";
}

std::string XrayConfig(int socksPort) {
  return R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":)" + std::to_string(socksPort) +
         R"(}],"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address": "203.0.113.7","port":443}]}},)"
         R"({"protocol":"wireguard","settings":{"peers":[{"endpoint": "203.0.113.8:51820"}]}}]})";
}

mode_t FileMode(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class EngineManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = fs::path(dir_.path()) / "prog";
    data_ = fs::path(dir_.path()) / "data";
    ql::test::InstallFakeEngines(program_);
    fs::create_directories(data_);
  }
  void TearDown() override {
    manager_.reset();
    EXPECT_TRUE(NoEnginesWithin(program_, 10s));
  }
  EngineManager& Make(EngineManagerOptions options = {}) {
    if (!options.log) options.log = log_.Sink();
    if (!options.tun) options.tun = tun_;
    manager_ = std::make_unique<EngineManager>(program_.string(), data_.string(), std::move(options));
    return *manager_;
  }
  std::string DataFile(const char* name) const { return (data_ / name).string(); }

  TempDir dir_;
  fs::path program_, data_;
  LogCapture log_;
  StateRecorder states_;  // outlives the manager, whose destructor may still report
  std::shared_ptr<ScriptedTun> tun_ = std::make_shared<ScriptedTun>();
  std::unique_ptr<EngineManager> manager_;
};

// ---------------------------------------------------------------- runs

TEST_F(EngineManagerTest, SingBoxModeRunsTheConfigurationAndStopCleansUp) {
  EngineManager& m = Make();
  const int port = FreeLoopbackPort();
  const std::string config = SingBoxConfig(port);
  std::vector<std::string> seenInCallback;
  std::mutex seenMutex;
  auto onState = [&](const std::string& word) {
    // The callback runs outside the state lock, so it may ask the status.
    std::lock_guard lock(seenMutex);
    seenInCallback.push_back(word + "/" + m.EngineStatus());
  };
  EngineStartRequest request;
  request.config = config;
  request.socksPort = port;
  request.engine = "singbox";
  request.splitMode = "include";
  request.splitApps = {"firefox"};
  request.dnsServers = {"192.0.2.53"};
  ASSERT_EQ(m.EngineStart(request, onState).error(), "");
  EXPECT_EQ(m.EngineStatus(), "connecting");
  EXPECT_TRUE(m.IsRunning());
  EXPECT_TRUE(m.SingBoxOnly());
  EXPECT_EQ(m.ServerAddress(), "198.51.100.9");

  // Placeholders become the program folder's rule-set files; nothing else of
  // the request (split tunnel, DNS) touches the file in this mode.
  const std::string dir = program_.string();
  std::string expected = config;
  expected.replace(expected.find("__GEOIP_RU_SRS__"), 16, dir + "/geoip-ru.srs");
  expected.replace(expected.find("__GEOSITE_ADS_SRS__"), 19, dir + "/geosite-ads.srs");
  EXPECT_EQ(test::readFile(DataFile("singbox-config.json")), expected);
  EXPECT_EQ(FileMode(DataFile("singbox-config.json")), 0600u);
  EXPECT_FALSE(fs::exists(DataFile("xray-config.json")));

  EXPECT_TRUE(SocksRelays(port));
  EXPECT_NE(m.SingBoxPid(), 0);
  EXPECT_EQ(m.XrayPid(), 0);
  EXPECT_TRUE(log_.WaitFor("singbox", "fake engine started"));
  EXPECT_TRUE(log_.Has("helper", "Start: begin, engine=singbox, config=" + std::to_string(config.size()) + "b"));
  EXPECT_TRUE(log_.Has("helper", "Start: sing-box (native) launched, monitor starting"));

  m.EngineStop();
  EXPECT_EQ(m.EngineStatus(), "disconnected");
  EXPECT_FALSE(m.IsRunning());
  EXPECT_EQ(m.SingBoxPid(), 0);
  EXPECT_TRUE(EnginesRunningFrom(program_).empty());
  EXPECT_TRUE(log_.Has("singbox", "received signal 15, exiting"));
  // The configuration holds the server's keys: it does not outlive the run.
  EXPECT_FALSE(fs::exists(DataFile("singbox-config.json")));
  std::lock_guard lock(seenMutex);
  EXPECT_EQ(seenInCallback, (std::vector<std::string>{"connecting/connecting", "disconnected/disconnected"}));
}

TEST_F(EngineManagerTest, XrayModeWritesBothFilesAndStartsBothEngines) {
  EngineManagerOptions options;
  options.publicDnsResolver = "192.0.2.53";
  EngineManager& m = Make(options);
  const int port = FreeLoopbackPort();
  const std::string config = XrayConfig(port);
  StateRecorder states;
  ASSERT_EQ(m.EngineStart(config, port, {"192.0.2.1"}, "exclude", {"steam"}, "xray", states.Callback()).error(), "");
  EXPECT_FALSE(m.SingBoxOnly());
  EXPECT_EQ(test::readFile(DataFile("xray-config.json")), config);
  EXPECT_EQ(FileMode(DataFile("xray-config.json")), 0600u);
  EXPECT_EQ(test::readFile(DataFile("singbox-config.json")),
            BuildTunConfig(port, "quilvpn-tun", {"192.0.2.1"}, "exclude", {"steam"}, {"203.0.113.8", "203.0.113.7"}));
  EXPECT_EQ(FileMode(DataFile("singbox-config.json")), 0600u);
  EXPECT_EQ(m.ServerAddress(), "203.0.113.8");
  EXPECT_TRUE(log_.Has("helper", "Start: bypass server IPs (route_exclude): 203.0.113.8 203.0.113.7 "));

  EXPECT_TRUE(SocksRelays(port));
  EXPECT_NE(m.XrayPid(), 0);
  EXPECT_NE(m.SingBoxPid(), 0);
  EXPECT_EQ(EnginesRunningFrom(program_).size(), 2u);
  // Both engines find the asset folder through the inherited variable.
  EXPECT_TRUE(log_.WaitFor("xray", "xray.location.asset=" + program_.string()));
  EXPECT_TRUE(log_.WaitFor("singbox", "xray.location.asset=" + program_.string()));

  m.EngineStop();
  EXPECT_EQ(states.Take(), (std::vector<std::string>{"connecting", "disconnected"}));
  EXPECT_TRUE(EnginesRunningFrom(program_).empty());
  EXPECT_FALSE(fs::exists(DataFile("xray-config.json")));
  EXPECT_FALSE(fs::exists(DataFile("singbox-config.json")));
}

TEST_F(EngineManagerTest, ServerAddressesOnlyUnderServerKeysLeaveNoWatchAndNoExclusions) {
  EngineManager& m = Make();
  const int port = FreeLoopbackPort();
  const std::string config = R"({"inbounds":[{"protocol":"socks","listen":"127.0.0.1","port":)" + std::to_string(port) +
                             R"(}],"outbounds":[{"protocol":"vless","settings":{"server": "203.0.113.7"}}]})";
  ASSERT_EQ(m.EngineStart(config, port, {}, "none", {}, "xray", nullptr).error(), "");
  EXPECT_EQ(m.ServerAddress(), "");
  EXPECT_TRUE(log_.Has("helper", "Start: bypass server IPs (route_exclude): "));
  EXPECT_EQ(test::readFile(DataFile("singbox-config.json")).find("route_exclude_address"), std::string::npos);
  m.EngineStop();
}

TEST_F(EngineManagerTest, OnlyTheExactWordSingboxSelectsSingBoxMode) {
  EngineManager& m = Make();
  struct Case {
    const char* engine;
    bool singBoxOnly;
  } cases[] = {{"singbox", true}, {"SingBox", false}, {"sing-box", false}, {"xray", false}, {"", false}};
  for (const auto& c : cases) {
    ASSERT_EQ(m.EngineStart("{}", FreeLoopbackPort(), {}, "none", {}, c.engine, nullptr).error(), "") << c.engine;
    EXPECT_EQ(m.SingBoxOnly(), c.singBoxOnly) << c.engine;
    EXPECT_EQ(fs::exists(DataFile("xray-config.json")), !c.singBoxOnly) << c.engine;
    EXPECT_EQ(m.XrayPid() != 0, !c.singBoxOnly) << c.engine;
    EXPECT_NE(m.SingBoxPid(), 0) << c.engine;
    m.EngineStop();
  }
}

TEST_F(EngineManagerTest, StartWhileRunningStopsTheOldEnginesFirst) {
  EngineManager& m = Make();
  const int port = FreeLoopbackPort();
  ASSERT_EQ(m.EngineStart(XrayConfig(port), port, {}, "none", {}, "xray", nullptr).error(), "");
  const pid_t oldXray = m.XrayPid();
  const pid_t oldSingBox = m.SingBoxPid();
  StateRecorder& states = states_;
  const int port2 = FreeLoopbackPort();
  ASSERT_EQ(m.EngineStart(SingBoxConfig(port2), port2, {}, "none", {}, "singbox", states.Callback()).error(), "");
  // The new caller hears the old run end before its own begins.
  EXPECT_EQ(states.Take(), (std::vector<std::string>{"disconnected", "connecting"}));
  const auto running = EnginesRunningFrom(program_);
  EXPECT_EQ(running, std::vector<pid_t>{m.SingBoxPid()});
  EXPECT_EQ(std::count(running.begin(), running.end(), oldXray), 0);
  EXPECT_EQ(std::count(running.begin(), running.end(), oldSingBox), 0);
  // The xray file of the previous run is gone; this run wrote only its own.
  EXPECT_FALSE(fs::exists(DataFile("xray-config.json")));
  EXPECT_TRUE(SocksRelays(port2));
}

// ---------------------------------------------------------------- failures

TEST_F(EngineManagerTest, MissingSingBoxFailsTheStartAndAStopChangesNothing) {
  fs::remove(program_ / "sing-box");
  EngineManager& m = Make();
  StateRecorder& states = states_;
  const std::string error = m.EngineStart("{}", 10808, {}, "none", {}, "singbox", states.Callback()).error();
  // The engines are not shipped with the package: the reply says which
  // program is missing and where it belongs.
  EXPECT_EQ(error, "sing-box is missing: the VPN engine program belongs at " + (program_ / "sing-box").string());
  EXPECT_EQ(states.Take(), (std::vector<std::string>{"connecting", "error"}));
  EXPECT_EQ(m.EngineStatus(), "error");
  EXPECT_FALSE(m.IsRunning());
  EXPECT_TRUE(log_.Has("helper", "Start: check engine files failed: " + error));
  EXPECT_FALSE(fs::exists(DataFile("singbox-config.json")));

  m.EngineStop();
  m.EngineStop();
  EXPECT_TRUE(states.Take().empty());
  EXPECT_EQ(m.EngineStatus(), "error");

  // The next start works once the program is back.
  ql::test::InstallFakeEngines(program_);
  const int port = FreeLoopbackPort();
  EXPECT_EQ(m.EngineStart(SingBoxConfig(port), port, {}, "none", {}, "singbox", states.Callback()).error(), "");
  EXPECT_EQ(states.Take(), (std::vector<std::string>{"connecting"}));
  EXPECT_TRUE(SocksRelays(port));
}

TEST_F(EngineManagerTest, SingBoxFailureInXrayModeEndsTheXrayJustStarted) {
  // Present but not executable: it fails only when it is started.
  fs::permissions(program_ / "sing-box", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EngineManager& m = Make();
  StateRecorder states;
  const int port = FreeLoopbackPort();
  const std::string error = m.EngineStart(XrayConfig(port), port, {}, "none", {}, "xray", states.Callback()).error();
  EXPECT_EQ(error, (program_ / "sing-box").string() + " CreateProcess failed err=" + std::to_string(EACCES));
  EXPECT_TRUE(log_.Has("helper", "Start: xray launched"));
  EXPECT_TRUE(log_.Has("helper", "Start: launch sing-box failed: " + error));
  EXPECT_EQ(states.Take(), (std::vector<std::string>{"connecting", "error"}));
  EXPECT_EQ(m.XrayPid(), 0);
  EXPECT_TRUE(EnginesRunningFrom(program_).empty());
}

TEST_F(EngineManagerTest, MissingXrayFailsBeforeSingBoxStarts) {
  fs::remove(program_ / "xray");
  EngineManager& m = Make();
  const std::string error = m.EngineStart(XrayConfig(10808), 10808, {}, "none", {}, "xray", nullptr).error();
  EXPECT_EQ(error, "xray is missing: the VPN engine program belongs at " + (program_ / "xray").string());
  EXPECT_TRUE(log_.Has("helper", "Start: check engine files failed: " + error));
  EXPECT_EQ(m.EngineStatus(), "error");
  EXPECT_TRUE(EnginesRunningFrom(program_).empty());
}

// A configuration naming a file outside the helper's folders fails the start
// before anything is written or run, in both modes; every configuration the
// application's builder produces starts.
TEST_F(EngineManagerTest, ConfigurationsNamingOutsideFilesNeverReachAnEngine) {
  EngineManager& m = Make();
  const std::string outside = (fs::path(dir_.path()) / "outside.log").string();
  for (const char* engine : {"singbox", "xray"}) {
    const std::string config = R"({"log":{"output":")" + outside + R"("}})";
    const std::string error = m.EngineStart(config, 10808, {}, "none", {}, engine, states_.Callback()).error();
    EXPECT_EQ(error, "config_path_outside: /log/output = " + outside) << engine;
    EXPECT_TRUE(log_.Has("helper", "Start: check configuration failed: " + error)) << engine;
    EXPECT_EQ(m.EngineStatus(), "error");
    EXPECT_FALSE(fs::exists(DataFile("singbox-config.json"))) << engine;
    EXPECT_FALSE(fs::exists(DataFile("xray-config.json"))) << engine;
    EXPECT_TRUE(EnginesRunningFrom(program_).empty()) << engine;
  }
  EXPECT_FALSE(fs::exists(outside));

  for (const auto& e : fs::directory_iterator(fs::path(QL_SOURCE_DIR) / "tests/app/core/vpn/golden")) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".json") || name.ends_with(".input.json")) continue;
    const std::string config = test::readFile(e.path().string());
    EXPECT_EQ(m.EngineStart(config, 10808, {}, "none", {}, "singbox", nullptr).error(), "") << name;
    EXPECT_TRUE(m.IsRunning()) << name;
    m.EngineStop();
  }
}

TEST(CheckEngineFiles, NamesTheFirstMissingFileAndWhereItBelongs) {
  TempDir dir;
  const fs::path program = fs::path(dir.path()) / "program";
  const std::string usesRuleSets = SingBoxConfig(10808);
  struct Case {
    const char* name;
    std::vector<const char*> removed;
    bool singBoxOnly;
    std::string config;
    std::string missing;  // empty: nothing missing
  } cases[] = {
      {"everything there", {}, true, usesRuleSets, ""},
      {"xray mode needs both engines", {"xray", "sing-box"}, false, "{}", "xray"},
      {"xray mode without sing-box", {"sing-box"}, false, "{}", "sing-box"},
      {"sing-box mode needs no xray", {"xray"}, true, usesRuleSets, ""},
      {"a rule set the configuration names", {"geosite-ads.srs"}, true, usesRuleSets, "geosite-ads.srs"},
      {"rule sets nobody names", {"geoip-ru.srs", "geosite-ads.srs"}, true, "{}", ""},
      {"the front end of xray mode names none", {"geoip-ru.srs"}, false, usesRuleSets, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ql::test::InstallFakeEngines(program);
    for (const char* file : c.removed) fs::remove(program / file);
    const Status checked = CheckEngineFiles(program.string(), "sing-box", "xray", c.singBoxOnly, c.config);
    if (c.missing.empty()) {
      EXPECT_TRUE(checked.ok()) << checked.error();
      continue;
    }
    ASSERT_FALSE(checked.ok());
    const std::string what = c.missing.ends_with(".srs") ? "rule-set file" : "VPN engine program";
    EXPECT_EQ(checked.error(),
              c.missing + " is missing: the " + what + " belongs at " + (program / c.missing).string());
  }
}

TEST_F(EngineManagerTest, UnwritableDataFolderFailsWithTheFileNamed) {
  struct Case {
    const char* engine;
    const char* file;
    const char* logPrefix;
  } cases[] = {{"singbox", "singbox-config.json", "Start: write singbox-config failed: "},
               {"xray", "xray-config.json", "Start: write xray-config failed: "}};
  fs::remove_all(data_);
  EngineManager& m = Make();
  for (const auto& c : cases) {
    StateRecorder states;
    const std::string error = m.EngineStart("{}", 10808, {}, "none", {}, c.engine, states.Callback()).error();
    EXPECT_EQ(error, "cannot open for write: " + DataFile(c.file));
    EXPECT_TRUE(log_.Has("helper", c.logPrefix + error));
    EXPECT_EQ(states.Take(), (std::vector<std::string>{"connecting", "error"})) << c.engine;
    EXPECT_TRUE(EnginesRunningFrom(program_).empty());
  }
}

TEST_F(EngineManagerTest, EngineThatRefusesItsConfigurationEndsOnItsOwn) {
  // A launch only proves the program started; an engine rejecting the file
  // exits soon after, which the monitor sees as a crash.
  EngineManager& m = Make();
  // JSON the helper reads (text that is no JSON is refused before a start),
  // with a port the engine cannot take.
  const std::string config = R"({"inbounds":[{"type":"socks","listen_port":"x"}]})";
  ASSERT_EQ(m.EngineStart(config, 10808, {}, "none", {}, "singbox", nullptr).error(), "");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!m.SingBoxDead() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(m.SingBoxDead());
  EXPECT_TRUE(log_.WaitFor("singbox", "FATAL decode config " + DataFile("singbox-config.json") +
                                          ": [json.exception.type_error.302] type must be number, but is string"));
  m.EngineStop();
}

// ---------------------------------------------------------------- stop and monitor

TEST_F(EngineManagerTest, ConcurrentAndRepeatedStopsEndTheRunOnce) {
  EngineManagerOptions options;
  options.monitor = [](EngineManager& manager, int) {
    while (manager.IsRunning()) std::this_thread::sleep_for(5ms);
  };
  EngineManager& m = Make(options);
  StateRecorder states;
  ASSERT_EQ(m.EngineStart("{}", 10808, {}, "none", {}, "singbox", states.Callback()).error(), "");
  std::thread other([&] { m.EngineStop(); });
  m.EngineStop();
  other.join();
  m.EngineStop();
  EXPECT_EQ(states.Take(), (std::vector<std::string>{"connecting", "disconnected"}));
}

TEST_F(EngineManagerTest, MonitorRunsPerStartAndIsJoinedByStop) {
  std::atomic<int> started{0};
  std::atomic<int> portSeen{0};
  EngineManagerOptions options;
  options.monitor = [&](EngineManager& manager, int socksPort) {
    started++;
    portSeen = socksPort;
    while (manager.IsRunning()) std::this_thread::sleep_for(5ms);
  };
  EngineManager& m = Make(options);
  ASSERT_EQ(m.EngineStart("{}", 12345, {}, "none", {}, "singbox", nullptr).error(), "");
  ASSERT_EQ(m.EngineStart("{}", 23456, {}, "none", {}, "singbox", nullptr).error(), "");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (started.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(started.load(), 2);
  EXPECT_EQ(portSeen.load(), 23456);
  m.EngineStop();  // returns only once the monitor has left
  EXPECT_EQ(m.EngineStatus(), "disconnected");
}

TEST_F(EngineManagerTest, StartAfterTheMonitorGaveUpNeedsNoStop) {
  EngineManagerOptions options;
  auto firstRun = std::make_shared<std::atomic<bool>>(true);
  options.monitor = [firstRun](EngineManager& manager, int) {
    if (!firstRun->exchange(false)) {
      while (manager.IsRunning()) std::this_thread::sleep_for(5ms);
      return;
    }
    // The first run gives up at once, as after repeated crashes.
    manager.SetEngineState("error");
    manager.KillEngines();
    manager.SetEngineState("disconnected");
    manager.ClearRunning();
  };
  EngineManager& m = Make(options);
  StateRecorder& states = states_;
  ASSERT_EQ(m.EngineStart("{}", 10808, {}, "none", {}, "xray", states.Callback()).error(), "");
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (m.IsRunning() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(EnginesRunningFrom(program_).empty());
  ASSERT_EQ(m.EngineStart("{}", 10808, {}, "none", {}, "singbox", states.Callback()).error(), "");
  EXPECT_EQ(states.Take(), (std::vector<std::string>{"connecting", "error", "disconnected", "connecting"}));
  EXPECT_NE(m.SingBoxPid(), 0);
}

TEST_F(EngineManagerTest, RelaunchStartsTheEnginesOfTheLastModeAgain) {
  EngineManager& m = Make();
  const int port = FreeLoopbackPort();
  ASSERT_EQ(m.EngineStart(XrayConfig(port), port, {}, "none", {}, "xray", nullptr).error(), "");
  const pid_t firstXray = m.XrayPid();
  m.SetStopRequested(true);
  m.KillEngines();
  m.RearmKillGuard();
  m.SetStopRequested(false);
  EXPECT_EQ(m.XrayPid(), 0);
  ASSERT_EQ(m.RelaunchEngines().error(), "");
  EXPECT_NE(m.XrayPid(), 0);
  EXPECT_NE(m.XrayPid(), firstXray);
  EXPECT_NE(m.SingBoxPid(), 0);
  EXPECT_TRUE(SocksRelays(port));
  m.EngineStop();
  EXPECT_TRUE(EnginesRunningFrom(program_).empty());
}

// ---------------------------------------------------------------- TUN wait

TEST_F(EngineManagerTest, TunWaitFollowsTheAdapter) {
  struct Case {
    const char* name;
    std::vector<unsigned> answers;
    const char* logLine;  // nullptr: no line
    std::chrono::milliseconds minElapsed;
  } cases[] = {
      {"no adapter", {0}, nullptr, 0ms},
      {"adapter goes after three polls",
       {7, 7, 7, 7, 0},
       "tun-адаптер (if 7) освобождён — можно поднимать движок",
       700ms},
      {"foreign tun0 never goes",
       {9},
       "tun-адаптер (if 9) не исчез за 15000 мс — пробуем поднять движок как есть",
       15000ms},
  };
  for (const auto& c : cases) {
    auto now = std::chrono::steady_clock::time_point{};
    const auto begin = now;
    EngineManagerOptions options;
    options.tun = std::make_shared<ScriptedTun>(c.answers);
    options.sleep = [&now](std::chrono::milliseconds d) { now += d; };
    options.now = [&now] { return now; };
    options.killOrphans = false;
    LogCapture log;
    options.log = log.Sink();
    EngineManager m(program_.string(), data_.string(), options);
    m.WaitTunGone(15000);
    EXPECT_GE(now - begin, c.minElapsed) << c.name;
    EXPECT_LT(now - begin, 15000ms + 500ms) << c.name;
    std::lock_guard lock(log.mutex);
    if (c.logLine) {
      EXPECT_EQ(log.lines, (std::vector<std::pair<std::string, std::string>>{{"helper", c.logLine}})) << c.name;
    } else {
      EXPECT_TRUE(log.lines.empty()) << c.name;
    }
  }
}

TEST_F(EngineManagerTest, StartWaitsForTheOldAdapterBeforeSingBox) {
  auto now = std::chrono::steady_clock::time_point{};
  EngineManagerOptions options;
  options.tun = std::make_shared<ScriptedTun>(std::vector<unsigned>{5, 5, 0});
  options.sleep = [&now](std::chrono::milliseconds d) { now += d; };
  options.now = [&now] { return now; };
  EngineManager& m = Make(options);
  ASSERT_EQ(m.EngineStart("{}", 10808, {}, "none", {}, "singbox", nullptr).error(), "");
  EXPECT_TRUE(log_.Has("helper", "tun-адаптер (if 5) освобождён — можно поднимать движок"));
  std::lock_guard lock(log_.mutex);
  const auto at = [&](const std::string& text) {
    return std::find(log_.lines.begin(), log_.lines.end(), std::make_pair(std::string("helper"), text)) -
           log_.lines.begin();
  };
  EXPECT_LT(at("tun-адаптер (if 5) освобождён — можно поднимать движок"),
            at("Start: sing-box (native) launched, monitor starting"));
}

TEST(SysfsTunAdapterProbe, FindsTheAdapterByNameThenByAlias) {
  struct Adapter {
    const char* name;
    unsigned index;
    const char* alias;
  };
  struct Case {
    const char* name;
    std::vector<Adapter> adapters;
    unsigned expected;
  } cases[] = {
      {"none", {{"lo", 1, ""}, {"eth0", 2, ""}}, 0},
      {"our name", {{"eth0", 2, ""}, {"quilvpn-tun", 14, ""}}, 14},
      {"our name before tun0", {{"tun0", 9, ""}, {"quilvpn-tun", 14, ""}}, 14},
      {"any tun0 counts", {{"eth0", 2, ""}, {"tun0", 9, ""}}, 9},
      {"alias names sing-tun", {{"eth0", 2, ""}, {"utun3", 21, "sing-tun adapter"}}, 21},
      {"alias match is case-sensitive", {{"utun3", 21, "Sing-Tun"}}, 0},
  };
  for (const auto& c : cases) {
    TempDir root;
    for (const auto& a : c.adapters) {
      const fs::path dir = fs::path(root.path()) / "class" / "net" / a.name;
      fs::create_directories(dir);
      test::writeFile((dir / "ifindex").string(), std::to_string(a.index) + "\n");
      test::writeFile((dir / "ifalias").string(), std::string(a.alias) + "\n");
    }
    SysfsTunAdapterProbe probe(root.path());
    EXPECT_EQ(probe.FindTunInterfaceIndex(), c.expected) << c.name;
  }
}

// ---------------------------------------------------------------- version, orphans

TEST_F(EngineManagerTest, XrayVersionIsTheFirstLine) {
  EngineManager& m = Make();
  EXPECT_EQ(m.GetXrayVersion(), "Xray 1.8.24 (fake engine) Custom (go1.22 linux/amd64)");
  fs::remove(program_ / "xray");
  EXPECT_EQ(m.GetXrayVersion(), "");
}

TEST_F(EngineManagerTest, XrayVersionOfAHangingProgramIsCutOff) {
  fs::remove(program_ / "xray");
  test::writeFile((program_ / "xray").string(), "#!/bin/sh\nprintf 'v9 hung'\nexec sleep 60\n");
  fs::permissions(program_ / "xray", fs::perms::owner_all);
  EngineManagerOptions options;
  options.versionLimitMs = 300;
  EngineManager& m = Make(options);
  EXPECT_EQ(m.GetXrayVersion(), "v9 hung");
}

TEST_F(EngineManagerTest, OrphanEnginesFromAnEarlierRunAreKilledAtConstruction) {
  // An engine that outlived an earlier service, detached from this process.
  const std::string cfg = (data_ / "old.json").string();
  test::writeFile(cfg, "{}");
  const pid_t child = StartStrayEngine(program_, "xray", {"-c", cfg});
  ASSERT_GT(child, 0);
  ASSERT_EQ(EnginesRunningFrom(program_), std::vector<pid_t>{child});

  Make();
  EXPECT_TRUE(log_.Has("helper", "зачистка: добито процессов движка от прошлого запуска: 1"));
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
}

}  // namespace
}  // namespace ql::helper
