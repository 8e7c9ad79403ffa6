#include "common/control_protocol.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace ql::control {

std::string SocketPath() {
  const char* v = std::getenv(kSocketEnvVar);
  if (v != nullptr && *v != '\0') return v;
  return kDefaultSocketPath;
}

std::string_view CommandWord(std::string_view message) {
  auto nl = message.find('\n');
  return nl == std::string_view::npos ? message : message.substr(0, nl);
}

std::string GetPayloadValue(std::string_view message, std::string_view key) {
  std::size_t start;
  if (message.starts_with(key)) {
    start = key.size();
  } else {
    std::string needle = "\n";
    needle.append(key);
    auto pos = message.find(needle);
    if (pos == std::string_view::npos) return {};
    start = pos + needle.size();
  }
  auto end = message.find('\n', start);
  return std::string(message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::vector<std::string> SplitCommaList(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    auto end = comma == std::string_view::npos ? text.size() : comma;
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return parts;
}

int LeadingInt(std::string_view text) {
  std::size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < text.size() && isSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

int FirstNumberAfter(std::string_view message, std::string_view key, int fallback) {
  auto pos = message.find(key);
  if (pos == std::string_view::npos) return fallback;
  return LeadingInt(message.substr(pos + key.size()));
}

namespace {

bool LineSafe(std::initializer_list<std::string_view> values) {
  for (auto v : values) {
    if (v.find_first_of("\r\n") != std::string_view::npos) return false;
  }
  return true;
}

void AppendLine(std::string& f, std::string_view k, std::string_view v) {
  f += '\n';
  f += k;
  f += v;
}

void AppendConfig(std::string& f, const std::string& config) {
  AppendLine(f, key::kConfig, std::to_string(config.size()));
  f += '\n';
  f += config;
}

// A port as the channel's port rule gives it: the low 32 bits.
std::string PortText(std::int64_t port) {
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(port)));
}

}  // namespace

std::optional<std::string> StartCommand::Frame() const {
  const channel::StartVpnArgs& a = request;
  const std::string split = channel::joinTexts(a.splitPackages);
  const std::string dns = channel::joinTexts(a.dnsServers);
  if (!LineSafe({a.ownerSlot, a.engine, a.splitMode, split, dns})) return std::nullopt;
  std::string f(cmd::kStart);
  AppendLine(f, key::kPort, std::to_string(port));
  AppendLine(f, key::kOwner, a.ownerSlot);
  AppendLine(f, key::kEngine, a.engine);
  AppendLine(f, key::kSplitMode, a.splitMode);
  AppendLine(f, key::kSplit, split);
  AppendLine(f, key::kDns, dns);
  AppendConfig(f, a.config);
  return f;
}

StartCommand StartCommand::Parse(std::string_view profile) {
  StartCommand c;
  channel::StartVpnArgs& r = c.request;
  c.port = FirstNumberAfter(profile, key::kPort, StartCommand{}.port);
  r.ownerSlot = GetPayloadValue(profile, key::kOwner);
  r.splitMode = GetPayloadValue(profile, key::kSplitMode);
  if (r.splitMode.empty()) r.splitMode = channel::StartVpnArgs{}.splitMode;
  r.engine = GetPayloadValue(profile, key::kEngine);
  if (r.engine.empty()) r.engine = channel::StartVpnArgs{}.engine;
  const std::string needle = std::string("\n").append(key::kConfig);
  auto pos = profile.find(needle);
  if (pos != std::string_view::npos) {
    auto nl = profile.find('\n', pos + needle.size());
    if (nl != std::string_view::npos) r.config = std::string(profile.substr(nl + 1));
  }
  r.splitPackages = SplitCommaList(GetPayloadValue(profile, key::kSplit));
  r.dnsServers = SplitCommaList(GetPayloadValue(profile, key::kDns));
  return c;
}

std::string BootVpnSetCommand::Frame() const { return std::string(cmd::kBootVpnSet) + "\n" + (enabled ? "1" : "0"); }

std::optional<BootVpnSetCommand> BootVpnSetCommand::Parse(std::string_view message) {
  auto nl = message.find('\n');
  if (nl == std::string_view::npos) return std::nullopt;
  std::string_view option = message.substr(nl + 1);
  if (option != "1" && option != "0") return std::nullopt;
  return BootVpnSetCommand{option == "1"};
}

channel::WgServerArgs ParseServerStart(std::string_view message, int defaultPort) {
  channel::WgServerArgs r;
  r.port = FirstNumberAfter(message, key::kPort, defaultPort);
  const auto pos = message.find(key::kConfig);
  r.config.clear();
  if (pos != std::string_view::npos) {
    const int count = LeadingInt(message.substr(pos + key::kConfig.size()));
    const auto nl = message.find('\n', pos + key::kConfig.size());
    if (nl != std::string_view::npos && count > 0)
      r.config = std::string(message.substr(nl + 1, static_cast<std::size_t>(count)));
  }
  r.lan = GetPayloadValue(message, key::kLan);
  r.wgnet = GetPayloadValue(message, key::kWgNet);
  r.allowLan = GetPayloadValue(message, key::kAllowLan) != "0";
  return r;
}

std::optional<std::string> SrvStartCommand::Frame() const {
  std::string f(cmd::kSrvStart);
  AppendLine(f, key::kPort, PortText(request.port));
  AppendConfig(f, request.config);
  return f;
}

SrvStartCommand SrvStartCommand::Parse(std::string_view message) {
  const channel::WgServerArgs r = ParseServerStart(message, static_cast<int>(channel::SelfServerArgs{}.port));
  return SrvStartCommand{{r.config, r.port}};
}

std::optional<std::string> WgStartCommand::Frame() const {
  const channel::WgServerArgs& a = request;
  if (!LineSafe({a.lan, a.wgnet})) return std::nullopt;
  std::string f(cmd::kWgStart);
  AppendLine(f, key::kPort, PortText(a.port));
  AppendLine(f, key::kLan, a.lan);
  AppendLine(f, key::kWgNet, a.wgnet);
  AppendLine(f, key::kAllowLan, a.allowLan ? "1" : "0");
  AppendConfig(f, a.config);
  return f;
}

WgStartCommand WgStartCommand::Parse(std::string_view message) {
  return WgStartCommand{ParseServerStart(message, static_cast<int>(channel::WgServerArgs{}.port))};
}

std::optional<std::string> ApplyUpdateCommand::Frame() const {
  if (!LineSafe({request.path, request.sha})) return std::nullopt;
  std::string f(cmd::kApplyUpdate);
  AppendLine(f, key::kPath, request.path);
  AppendLine(f, key::kSha, request.sha);
  f += '\n';
  return f;
}

ApplyUpdateCommand ApplyUpdateCommand::Parse(std::string_view message) {
  return ApplyUpdateCommand{{GetPayloadValue(message, key::kPath), GetPayloadValue(message, key::kSha)}};
}

std::array<unsigned char, 4> EncodeFrameLength(std::uint32_t n) {
  return {static_cast<unsigned char>(n & 0xff), static_cast<unsigned char>((n >> 8) & 0xff),
          static_cast<unsigned char>((n >> 16) & 0xff), static_cast<unsigned char>((n >> 24) & 0xff)};
}

std::uint32_t DecodeFrameLength(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string EncodeFrame(std::string_view message) {
  auto len = EncodeFrameLength(static_cast<std::uint32_t>(message.size()));
  std::string out(reinterpret_cast<const char*>(len.data()), len.size());
  out.append(message);
  return out;
}

bool IsEvent(std::string_view message) { return message.starts_with(kEventPrefix); }

bool ReadExact(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, std::size_t n) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    // send() with MSG_NOSIGNAL so a vanished peer is an error, not SIGPIPE;
    // fall back to write() for descriptors that are not sockets.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = EIO;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

ReadStatus ReadFrame(int fd, std::string& out, std::uint32_t maxBytes, std::uint32_t* announced) {
  unsigned char len[4];
  if (!ReadExact(fd, len, sizeof len)) return ReadStatus::kClosed;
  std::uint32_t n = DecodeFrameLength(len);
  if (announced != nullptr) *announced = n;
  if (n > maxBytes) return ReadStatus::kTooLarge;
  out.resize(n);
  if (n > 0 && !ReadExact(fd, out.data(), n)) return ReadStatus::kClosed;
  return ReadStatus::kOk;
}

bool WriteFrame(int fd, std::string_view message) {
  auto len = EncodeFrameLength(static_cast<std::uint32_t>(message.size()));
  if (!WriteAll(fd, len.data(), len.size())) return false;
  return message.empty() || WriteAll(fd, message.data(), message.size());
}

}  // namespace ql::control
