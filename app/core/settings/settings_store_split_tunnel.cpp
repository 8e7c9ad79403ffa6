// The split-tunnel configuration of SettingsStore.
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/storage_error.h"
#include "app/core/util/json.h"

namespace ql {

// Unset text gives the default configuration (off, exclude, no packages), while damaged text
// throws, so a caller can tell the two apart.
SplitTunnelConfig SettingsStore::getSplitTunnel() const {
  const std::string text = settings::kSplitTunnel.read(prefs_);
  if (text.empty()) return {};
  if (textNestsDeeperThan(text, kMaxJsonNesting)) throw FormatError("split tunnel: stored value is nested too deeply");
  // With exceptions turned off, a syntax error comes back as a discarded value and is turned into
  // the FormatError below.
  auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) throw FormatError("split tunnel: stored value is not JSON");
  return SplitTunnelConfig::fromJson(doc);
}

QCoro::Task<void> SettingsStore::setSplitTunnel(SplitTunnelConfig config) {
  // Bytes that are not valid UTF-8 are written as U+FFFD; the default handler would throw here
  // instead.
  co_await set(settings::kSplitTunnel,
               config.toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace ql
