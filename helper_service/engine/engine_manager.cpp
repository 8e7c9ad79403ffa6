#include "helper_service/engine/engine_manager.h"

#include "common/control_protocol.h"
#include "common/unique_fd.h"
#include "helper_service/engine/engine_config_check.h"
#include "helper_service/engine/tun_config.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace ql::helper {
namespace {

constexpr int kTerminateWaitMs = 3000;

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool IsIpv4Literal(const std::string& v) {
  if (v.empty() || v.size() > 15) return false;
  int dots = 0;
  for (char c : v) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

// One pass over the original text: inserted text is never searched again,
// and each placeholder's next position is searched for only once it has been
// passed, so the work is linear in the configuration's size however many
// placeholders it holds (or a program folder named after one).
std::string ReplaceAllOnce(const std::string& text, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  out.reserve(text.size());
  std::vector<size_t> next(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) next[i] = text.find(pairs[i].first);
  size_t pos = 0;
  for (;;) {
    size_t hit = pairs.size();
    for (size_t i = 0; i < pairs.size(); ++i) {
      if (next[i] < pos) next[i] = text.find(pairs[i].first, pos);  // overlapped by the last replacement
      if (next[i] != std::string::npos && (hit == pairs.size() || next[i] < next[hit])) hit = i;
    }
    if (hit == pairs.size()) break;
    out.append(text, pos, next[hit] - pos).append(pairs[hit].second);
    pos = next[hit] + pairs[hit].first.size();
    next[hit] = text.find(pairs[hit].first, pos);
  }
  out.append(text, pos, std::string::npos);
  return out;
}

}  // namespace

// ---------------------------------------------------------------- free helpers

std::string ReplaceRuleSetPlaceholders(const std::string& config, const std::string& programDir) {
  std::string dir = programDir;
  for (auto& c : dir) {
    if (c == '\\') c = '/';
  }
  return ReplaceAllOnce(config, {{"__GEOIP_RU_SRS__", dir + "/" + "geoip-ru.srs"},
                                 {"__GEOSITE_ADS_SRS__", dir + "/" + "geosite-ads.srs"}});
}

EngineConfigFolders EngineConfigFoldersOf(const std::string& programDir, const std::string& dataDir) {
  const std::string rules = ReplaceRuleSetPlaceholders("__GEOIP_RU_SRS__\n__GEOSITE_ADS_SRS__", programDir);
  const size_t nl = rules.find('\n');
  return EngineConfigFolders{dataDir, {rules.substr(0, nl), rules.substr(nl + 1)}};
}

Status CheckEngineFiles(const std::string& programDir, const std::string& singBoxProgram,
                        const std::string& xrayProgram, bool singBoxOnly, const std::string& config) {
  auto present = [&programDir](const std::string& name) {
    struct stat st {};
    return ::stat(JoinPath(programDir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  };
  auto missing = [&programDir](const std::string& name, const char* what) {
    return Status::failure(name + " is missing: the " + what + " belongs at " + JoinPath(programDir, name));
  };
  std::vector<std::string> programs;
  if (!singBoxOnly) programs.push_back(xrayProgram);
  programs.push_back(singBoxProgram);
  for (const auto& program : programs) {
    if (!present(program)) return missing(program, "VPN engine program");
  }
  if (singBoxOnly) {
    static constexpr std::pair<const char*, const char*> kRuleSets[] = {{"__GEOIP_RU_SRS__", "geoip-ru.srs"},
                                                                        {"__GEOSITE_ADS_SRS__", "geosite-ads.srs"}};
    for (const auto& [placeholder, file] : kRuleSets) {
      if (config.find(placeholder) != std::string::npos && !present(file)) return missing(file, "rule-set file");
    }
  }
  return {};
}

std::vector<std::string> ExtractServerEndpoints(const std::string& config) {
  struct Scan {
    const char* key;
    bool cutPort;
  };
  static constexpr Scan kScans[] = {
      {"\"endpoint\": \"", true},
      {"\"endpoint\":\"", true},
      {"\"address\": \"", false},
      {"\"address\":\"", false},
  };
  std::vector<std::string> found;
  std::unordered_set<std::string> seen;  // a scan of `found` per value made this quadratic
  for (const Scan& scan : kScans) {
    const std::string key = scan.key;
    size_t pos = 0;
    for (;;) {
      const size_t k = config.find(key, pos);
      if (k == std::string::npos) break;
      const size_t begin = k + key.size();
      const size_t end = config.find('"', begin);
      if (end == std::string::npos) break;
      std::string value = config.substr(begin, end - begin);
      if (scan.cutPort) {
        const size_t colon = value.rfind(':');
        if (colon != std::string::npos) value.resize(colon);
      }
      if (IsIpv4Literal(value) && seen.insert(value).second) found.push_back(value);
      pos = end + 1;
    }
  }
  return found;
}

Status WriteTextFile(const std::string& path, const std::string& bytes) {
  // The files hold private keys: owner-only, whatever mode an older copy had.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) return Status::failure("cannot open for write: " + path);
  auto writeFailure = [&path] { return Status::failure("cannot write: " + path + ": " + std::strerror(errno)); };
  struct stat st {};
  if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && fchmod(fd.get(), 0600) != 0) return writeFailure();
  if (!control::WriteAll(fd.get(), bytes.data(), bytes.size())) return writeFailure();
  if (!fd.close()) return writeFailure();
  return {};
}

// ---------------------------------------------------------------- manager

EngineManager::EngineManager(std::string programDir, std::string dataDir, EngineManagerOptions options)
    : programDir_(std::move(programDir)), dataDir_(std::move(dataDir)), options_(std::move(options)) {
  tun_ = options_.tun ? options_.tun : std::make_shared<SysfsTunAdapterProbe>();
  if (!options_.sleep) options_.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  if (!options_.now) options_.now = [] { return std::chrono::steady_clock::now(); };
  if (options_.killOrphans) {
    const int count = KillOrphanEngines(programDir_, {options_.singBoxProgram, options_.xrayProgram});
    if (count > 0) Log("helper", "зачистка: добито процессов движка от прошлого запуска: " + std::to_string(count));
  }
}

EngineManager::~EngineManager() { EngineStop(); }

void EngineManager::Log(std::string_view tag, std::string_view text) const {
  if (options_.log) options_.log(tag, text);
}

std::string EngineManager::SingBoxConfigPath() const { return JoinPath(dataDir_, "singbox-config.json"); }
std::string EngineManager::XrayConfigPath() const { return JoinPath(dataDir_, "xray-config.json"); }

std::string EngineManager::EngineStatus() const {
  std::lock_guard lock(stateLock_);
  return state_;
}

void EngineManager::SetEngineState(const std::string& word) {
  EngineStateCallback callback;
  {
    std::lock_guard lock(stateLock_);
    if (word == state_) return;
    state_ = word;
    callback = onState_;
  }
  if (callback) callback(word);
}

void EngineManager::JoinMonitor() {
  std::lock_guard lock(monitorLock_);
  if (monitor_.joinable() && monitor_.get_id() != std::this_thread::get_id()) monitor_.join();
}

Status EngineManager::EngineStart(const EngineStartRequest& r, EngineStateCallback onState) {
  return EngineStart(r.config, r.socksPort, r.dnsServers, r.splitMode, r.splitApps, r.engine, std::move(onState));
}

Status EngineManager::EngineStart(const std::string& config, int socksPort, const std::vector<std::string>& dnsServers,
                                  const std::string& splitMode, const std::vector<std::string>& splitApps,
                                  const std::string& engine, EngineStateCallback onState) {
  {
    std::lock_guard lock(stateLock_);
    onState_ = std::move(onState);
  }
  if (running_.load()) {
    EngineStop();  // tells the new callback "disconnected"
  } else {
    JoinMonitor();  // a monitor that gave up by itself
  }
  stopRequested_.store(false);
  killGuard_.store(false);
  singBoxOnly_.store(engine == "singbox");
  SetEngineState(kStateConnecting);
  Log("helper", "Start: begin, engine=" + engine + ", config=" + std::to_string(config.size()) + "b");

  // A failed step ends the start in "error"; its error text is the reply.
  auto fail = [this](const std::string& step, Status failed) {
    Log("helper", "Start: " + step + " failed: " + failed.error());
    SetEngineState(kStateError);
    return failed;
  };
  if (Status files =
          CheckEngineFiles(programDir_, options_.singBoxProgram, options_.xrayProgram, singBoxOnly_.load(), config);
      !files.ok())
    return fail("check engine files", std::move(files));
  // The engines run as root on what any member of the access group sent:
  // every file they are told to read or write must be the helper's.
  const std::string engineConfig = singBoxOnly_.load() ? ReplaceRuleSetPlaceholders(config, programDir_) : config;
  if (Status paths = CheckEngineConfigPaths(engineConfig, EngineConfigFoldersOf(programDir_, dataDir_)); !paths.ok())
    return fail("check configuration", std::move(paths));
  if (singBoxOnly_.load()) {
    if (Status written = WriteTextFile(SingBoxConfigPath(), engineConfig); !written.ok())
      return fail("write singbox-config", std::move(written));
    const std::vector<std::string> endpoints = ExtractServerEndpoints(config);
    serverAddress_ = endpoints.empty() ? std::string() : endpoints.front();
    Log("helper", "Start: sing-box-native config written");
    WaitTunGone(options_.tunWaitLimitMs);
    if (Status launched = LaunchSingBox(); !launched.ok()) return fail("launch sing-box (native)", std::move(launched));
    Log("helper", "Start: sing-box (native) launched, monitor starting");
  } else {
    if (Status written = WriteTextFile(XrayConfigPath(), config); !written.ok())
      return fail("write xray-config", std::move(written));
    const std::vector<std::string> endpoints = ExtractServerEndpoints(config);
    std::string line = "Start: bypass server IPs (route_exclude): ";
    for (const auto& e : endpoints) line += e + " ";
    Log("helper", line);
    serverAddress_ = endpoints.empty() ? std::string() : endpoints.front();
    TunConfigSettings tunSettings;
    tunSettings.publicDnsResolver = options_.publicDnsResolver;
    tunSettings.directProcessNames = options_.directProcessNames;
    const std::string tunConfig =
        BuildTunConfig(socksPort, "quilvpn-tun", dnsServers, splitMode, splitApps, endpoints, tunSettings);
    if (Status written = WriteTextFile(SingBoxConfigPath(), tunConfig); !written.ok())
      return fail("write singbox-config", std::move(written));
    Log("helper", "Start: configs written");
    assetVariableSet_.store(true);
    if (Status launched = LaunchXray(); !launched.ok()) return fail("launch xray", std::move(launched));
    Log("helper", "Start: xray launched");
    WaitTunGone(options_.tunWaitLimitMs);
    if (Status launched = LaunchSingBox(); !launched.ok()) {
      Log("helper", "Start: launch sing-box failed: " + launched.error());
      KillEngines();
      SetEngineState(kStateError);
      return launched;
    }
    Log("helper", "Start: sing-box launched, monitor starting");
  }
  running_.store(true);
  if (options_.monitor) {
    std::lock_guard lock(monitorLock_);
    if (monitor_.joinable()) monitor_.join();  // only a monitor that ended by itself can be left here
    monitor_ = std::thread([this, socksPort] { options_.monitor(*this, socksPort); });
  }
  return {};
}

Status EngineManager::Launch(EngineProcess& record, const std::string& program, std::vector<std::string> args,
                             const std::string& tag) {
  // A record is released before it is launched into again; a leftover one
  // (never expected) is ended rather than leaked.
  if (record.IsActive()) {
    record.Terminate(kTerminateWaitMs);
    record.Release();
  }
  ProcessLauncher::Spec spec;
  spec.program = JoinPath(programDir_, program);
  spec.args = std::move(args);
  spec.workDir = dataDir_;
  // xray finds its asset files through this variable; every engine started
  // after the first xray-mode start carries it, as an inherited variable would.
  if (assetVariableSet_.load()) spec.extraEnv.push_back("xray.location.asset=" + programDir_);
  std::string error;
  auto sink = options_.log;
  if (!record.Launch(
          launcher_, spec, tag,
          [sink](std::string_view t, std::string_view line) {
            if (sink) sink(t, line);
          },
          error))
    return Status::failure(error);
  return {};
}

Status EngineManager::LaunchSingBox() {
  return Launch(singBoxProcess_, options_.singBoxProgram, {"run", "-c", SingBoxConfigPath()}, "singbox");
}

Status EngineManager::LaunchXray() {
  return Launch(xrayProcess_, options_.xrayProgram, {"-c", XrayConfigPath()}, "xray");
}

Status EngineManager::RelaunchEngines() {
  if (!singBoxOnly_.load()) {
    if (Status launched = LaunchXray(); !launched.ok()) return launched;
  }
  return LaunchSingBox();
}

void EngineManager::EngineStop() {
  stopRequested_.store(true);
  const bool wasRunning = running_.exchange(false);
  JoinMonitor();
  KillEngines();
  RemoveConfigFiles();
  if (wasRunning) SetEngineState(kStateDisconnected);
}

void EngineManager::KillEngines() {
  if (killGuard_.exchange(true)) return;
  if (singBoxProcess_.IsActive()) singBoxProcess_.Terminate(kTerminateWaitMs);
  if (xrayProcess_.IsActive()) xrayProcess_.Terminate(kTerminateWaitMs);
  singBoxProcess_.Release();
  xrayProcess_.Release();
}

// The configuration files hold the servers' keys: they live only as long as
// the engines that read them.
void EngineManager::RemoveConfigFiles() {
  unlink(SingBoxConfigPath().c_str());
  unlink(XrayConfigPath().c_str());
}

unsigned EngineManager::FindTunInterfaceIndex() { return tun_->FindTunInterfaceIndex(); }

void EngineManager::WaitTunGone(int limitMs) {
  using std::chrono::milliseconds;
  const unsigned index = FindTunInterfaceIndex();
  if (index == 0) return;
  const auto started = options_.now();
  while (options_.now() - started < milliseconds(limitMs)) {
    options_.sleep(milliseconds(100));
    if (FindTunInterfaceIndex() != 0) continue;
    options_.sleep(milliseconds(300));
    Log("helper", "tun-адаптер (if " + std::to_string(index) + ") освобождён — можно поднимать движок");
    return;
  }
  Log("helper", "tun-адаптер (if " + std::to_string(index) + ") не исчез за " + std::to_string(limitMs) +
                    " мс — пробуем поднять движок как есть");
}

std::string EngineManager::GetXrayVersion() {
  ProcessLauncher::Spec spec;
  spec.program = JoinPath(programDir_, options_.xrayProgram);
  spec.args = {"version"};
  spec.workDir = programDir_;
  const std::string out = CaptureProgramOutput(launcher_, spec, options_.versionLimitMs);
  return out.substr(0, out.find_first_of("\r\n"));
}

}  // namespace ql::helper
