#include "app/core/vpn/settings_choice_inputs.h"

#include "app/core/vpn/own_server_settings.h"

namespace ql {

namespace {

std::set<std::string> asSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace

SettingsChoiceInputs::SettingsChoiceInputs(SettingsStore& settings, ServerRepository& servers,
                                           BillingApiService& billing, NetworkKeySource networkKey)
    : settings_(settings),
      routing_(settings),
      servers_(servers),
      billing_(billing),
      networkKey_(std::move(networkKey)) {}

std::set<std::string> SettingsChoiceInputs::ownServerIds() const { return asSet(myServerIds(settings_.prefs())); }
std::set<std::string> SettingsChoiceInputs::ruServerIds() const { return asSet(routing_.getRuServerIds()); }
std::set<std::string> SettingsChoiceInputs::nonForeignServerIds() const {
  return asSet(routing_.getNonForeignServerIds());
}
std::set<std::string> SettingsChoiceInputs::whitelistServerIds() const {
  return asSet(routing_.getWhitelistServerIds());
}
std::set<std::string> SettingsChoiceInputs::proxyServerIds() const { return asSet(routing_.getProxyServerIds()); }
std::map<std::string, std::string> SettingsChoiceInputs::serverGroups() const { return routing_.getServerGroups(); }

// Read from the store for this moment: a server whose dead mark has aged
// past the window counts as alive again even when no mark was made since.
std::set<std::string> SettingsChoiceInputs::deadServerIds() const { return settings_.getDeadServerIds(); }

std::vector<Server> SettingsChoiceInputs::storedServers() const {
  if (!servers_.isLoaded()) return {};
  try {
    return servers_.getAll();
  } catch (...) {
    // A damaged list is reported where it is shown; here it only means that
    // no stored server can be looked up.
    return {};
  }
}

QCoro::Task<std::vector<Server>> SettingsChoiceInputs::loadServers() {
  co_await servers_.load();
  std::vector<Server> servers = servers_.getAll();
  co_return servers;
}

std::optional<std::string> SettingsChoiceInputs::currentChoice() const { return routing_.getDefaultServerId(); }

std::optional<std::string> SettingsChoiceInputs::rememberedServerId(const std::string& networkKey) const {
  return routing_.getNetworkTransport(networkKey);
}

QCoro::Task<QList<AppServer>> SettingsChoiceInputs::offeredServers() { co_return co_await billing_.getServers(); }

QCoro::Task<std::optional<std::string>> SettingsChoiceInputs::networkKey() {
  if (!networkKey_) co_return std::nullopt;
  co_return co_await networkKey_();
}

}  // namespace ql
