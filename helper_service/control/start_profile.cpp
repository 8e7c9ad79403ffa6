#include "helper_service/control/start_profile.h"

#include "common/control_protocol.h"

namespace ql::helper {

namespace key = ql::control::key;

bool ValidateStartProfile(std::string_view message) {
  if (message.size() > ql::control::kMaxStartProfileBytes) return false;
  if (!message.starts_with("start\n") && !message.starts_with("START\n")) return false;
  const std::string needle = std::string("\n").append(key::kConfig);
  auto pos = message.find(needle);
  if (pos == std::string_view::npos) return false;
  auto digits = pos + needle.size();
  auto nl = message.find('\n', digits);
  if (nl == std::string_view::npos) return false;
  auto count = message.substr(digits, nl - digits);
  if (count.empty() || count.size() > 8) return false;
  std::size_t value = 0;
  for (char c : count) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value != 0 && value == message.size() - (nl + 1);
}

EngineStartRequest ParseStartProfile(std::string_view profile) {
  const ql::control::StartCommand c = ql::control::StartCommand::Parse(profile);
  EngineStartRequest r;
  r.socksPort = c.port;
  r.splitMode = c.request.splitMode;
  r.engine = c.request.engine;
  r.config = c.request.config;
  r.splitApps = c.request.splitPackages;
  r.dnsServers = c.request.dnsServers;
  return r;
}

Status StartEngineFromPayload(EngineManager& engine, std::string_view profile, EngineStateCallback onState) {
  return engine.EngineStart(ParseStartProfile(profile), std::move(onState));
}

}  // namespace ql::helper
