#include "app/features/routing/route_picks.h"

#include "app/core/providers/settings_services.h"
#include "app/core/settings/server_liveness_notifier.h"
#include "app/core/state/error_log.h"
#include "app/core/vpn/server_choice_values.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/core/vpn_control/vpn_errors.h"

#include <optional>

namespace ql {

bool isServerIdChoice(std::string_view value) {
  const std::optional<std::string> v{std::string(value)};
  return value != kRuTargetDirect && !isAutoServerId(v) && !isGroupServerId(v);
}

QCoro::Task<void> applyDefaultServerPick(SettingsServices& settings, VpnController& vpn, std::string value) {
  if (isServerIdChoice(value)) co_await settings.serverLiveness().mark(value, false);
  co_await settings.defaultServerId().set(std::optional<std::string>(value));
  vpn.notifyManualServerPick();
  co_await vpn.repairIfActive();
}

QCoro::Task<void> applyRuTargetPick(SettingsServices& settings, VpnController& vpn, std::string value) {
  if (isServerIdChoice(value)) co_await settings.serverLiveness().mark(value, false);
  co_await settings.ruRouteTarget().set(value);
  co_await vpn.reapplyIfActive();
}

QString reconnectFailureKey(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const VpnOwnedByOtherAccount&) {
    return QStringLiteral("homeVpnBusyOtherAccount");
  } catch (...) {
    // Any other failure gets the general reconnect message below.
  }
  return QStringLiteral("serversConnectFailed");
}

QCoro::Task<TaskFailure> recordFailure(QCoro::Task<void> task, ErrorLog& log, std::string what) {
  TaskFailure failure;
  try {
    co_await std::move(task);
  } catch (...) {
    failure.error = std::current_exception();
  }
  if (failure) log.record(what, failure.error);
  co_return failure;
}

}  // namespace ql
