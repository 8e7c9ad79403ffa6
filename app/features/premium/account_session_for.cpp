#include "app/features/premium/account_session_for.h"

#include "app/core/providers/settings_services.h"

namespace ql {

std::shared_ptr<AccountSession> accountSessionFor(SettingsServices& settings, AccountSessionHooks hooks) {
  SettingsServices* services = &settings;
  return std::make_shared<AccountSession>(
      settings.settingsStore(), [services]() -> BillingApiService& { return services->core().billingApiService(); },
      std::move(hooks));
}

}  // namespace ql
