#pragma once

// The automatic server choice's inputs as the application has them: the
// server-set settings and groups, the remembered server per network and the
// selected choice (RoutingSettings), the own servers (self-hosted server
// preferences), liveness (SettingsStore), the stored server list
// (ServerRepository) and the account service's offer (BillingApiService).

#include "app/core/network/billing_api_service.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn/auto_server_choice.h"

#include <functional>

namespace ql {

class SettingsChoiceInputs final : public AutoChoiceInputs {
 public:
  using NetworkKeySource = std::function<QCoro::Task<std::optional<std::string>>()>;

  // `networkKey` asks the host for the current network's key; without one
  // there is no key (as on this desktop host), so no network memory is used.
  SettingsChoiceInputs(SettingsStore& settings, ServerRepository& servers, BillingApiService& billing,
                       NetworkKeySource networkKey = {});

  std::set<std::string> ownServerIds() const override;
  std::set<std::string> ruServerIds() const override;
  std::set<std::string> nonForeignServerIds() const override;
  std::set<std::string> whitelistServerIds() const override;
  std::set<std::string> proxyServerIds() const override;
  std::map<std::string, std::string> serverGroups() const override;
  std::set<std::string> deadServerIds() const override;
  std::vector<Server> storedServers() const override;
  QCoro::Task<std::vector<Server>> loadServers() override;
  std::optional<std::string> currentChoice() const override;
  std::optional<std::string> rememberedServerId(const std::string& networkKey) const override;
  QCoro::Task<QList<AppServer>> offeredServers() override;
  QCoro::Task<std::optional<std::string>> networkKey() override;

 private:
  SettingsStore& settings_;
  RoutingSettings routing_;
  ServerRepository& servers_;
  BillingApiService& billing_;
  NetworkKeySource networkKey_;
};

}  // namespace ql
