#include "helper_service/control/start_profile.h"

#include "common/control_protocol.h"

#include <climits>

namespace ql::helper {

namespace key = ql::control::key;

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
  EngineStartRequest r;
  r.socksPort = FirstNumberAfter(profile, key::kPort, 10808);
  r.splitMode = GetPayloadValue(profile, key::kSplitMode);
  if (r.splitMode.empty()) r.splitMode = "none";
  r.engine = GetPayloadValue(profile, key::kEngine);
  if (r.engine.empty()) r.engine = "xray";
  const std::string needle = std::string("\n").append(key::kConfig);
  auto pos = profile.find(needle);
  if (pos != std::string_view::npos) {
    auto nl = profile.find('\n', pos + needle.size());
    if (nl != std::string_view::npos) r.config = std::string(profile.substr(nl + 1));
  }
  r.splitApps = SplitCommaList(GetPayloadValue(profile, key::kSplit));
  r.dnsServers = SplitCommaList(GetPayloadValue(profile, key::kDns));
  return r;
}

Status StartEngineFromPayload(EngineManager& engine, std::string_view profile, EngineStateCallback onState) {
  return engine.EngineStart(ParseStartProfile(profile), std::move(onState));
}

}  // namespace ql::helper
