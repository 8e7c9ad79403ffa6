#pragma once

#include "app/core/accounts/account_session.h"

#include <memory>

namespace ql {

class SettingsServices;

// The account flows over the application's settings store and account
// service, with the screen's hooks; shared, so a flow may outlive the screen
// that started it.
std::shared_ptr<AccountSession> accountSessionFor(SettingsServices& settings, AccountSessionHooks hooks = {});

}  // namespace ql
