// Dead-or-alive marks of servers, kept by SettingsStore.
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/util/json.h"

#include <cmath>
#include <limits>

namespace ql {

namespace {

using Json = nlohmann::ordered_json;

// The stored object; anything else (absent, not JSON, not an object) counts
// as no marks at all.
Json livenessRaw(const PrefsStore& prefs) {
  const std::string text = settings::kServersLiveness.read(prefs);
  if (text.empty()) return Json::object();
  Json doc = parseJsonText<Json>(text);
  if (doc.is_discarded() || !doc.is_object()) return Json::object();
  return doc;
}

// "at" as milliseconds; 0 when missing, null or not a number. Values beyond
// the 64-bit range are held at its ends (casting them would be undefined).
std::int64_t markTime(const Json& entry) {
  auto it = entry.find("at");
  if (it == entry.end() || !it->is_number()) return 0;
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  if (it->is_number_unsigned() &&
      it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return it->get<std::int64_t>();
}

}  // namespace

std::set<std::string> SettingsStore::getDeadServerIds() const {
  const std::int64_t now = clock_.nowMs();
  std::set<std::string> dead;
  const Json raw = livenessRaw(prefs_);  // items() does not keep a temporary alive
  for (const auto& [id, entry] : raw.items()) {
    if (!entry.is_object()) continue;
    auto d = entry.find("dead");
    if (d == entry.end() || !d->is_boolean() || !d->get<bool>()) continue;
    // now - at > window, written so that a far-past "at" cannot overflow
    // into a mark that counts forever.
    if (markTime(entry) < now - kDeadWindowMs) continue;
    dead.insert(id);
  }
  return dead;
}

QCoro::Task<void> SettingsStore::setServerDead(std::string serverId, bool dead) {
  if (serverId.empty()) co_return;
  const std::int64_t now = clock_.nowMs();
  const std::int64_t cutoff = now - kLivenessPruneAgeMs;
  Json raw = livenessRaw(prefs_);
  Json kept = Json::object();
  for (const auto& [id, entry] : raw.items()) {
    if (entry.is_object() && markTime(entry) >= cutoff) kept[id] = entry;
  }
  Json mark = Json::object();
  mark["dead"] = dead;
  mark["at"] = now;
  kept[serverId] = std::move(mark);
  co_await set(settings::kServersLiveness, kept.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace ql
