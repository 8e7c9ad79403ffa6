#pragma once

// What a choice of the two server pickers of the quick routing controls
// does, and how the screens word a failed reconnect.

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <string>
#include <string_view>

namespace ql {

class ErrorLog;
class SettingsServices;
class VpnController;

// True for a server id: not "__direct__", not an automatic choice, not a
// group.
bool isServerIdChoice(std::string_view value);

// The all-traffic picker's choice: a chosen server loses its dead mark,
// the choice is stored, the controller learns it was picked by hand, and a
// connected or connecting tunnel is repaired (stopped and connected again
// with a fresh configuration). Each step is awaited; a failure of any step
// reaches the caller, with the choice stored when it was the reconnect.
QCoro::Task<void> applyDefaultServerPick(SettingsServices& settings, VpnController& vpn, std::string value);

// The Russian-traffic picker's choice: a chosen server loses its dead mark,
// the target is stored (which rewrites the Russian applications' rules), and
// a connected or connecting tunnel is re-applied with the normal
// configuration.
QCoro::Task<void> applyRuTargetPick(SettingsServices& settings, VpnController& vpn, std::string value);

// The catalogue key of the message for a failed change that restarts the
// tunnel: "homeVpnBusyOtherAccount" when the tunnel belongs to another
// account slot, else "serversConnectFailed".
QString reconnectFailureKey(std::exception_ptr error);

// How a task ended: its failure, or nothing. (A task cannot hand back a
// bare std::exception_ptr: the task keeps its own failure in the same form.)
struct TaskFailure {
  std::exception_ptr error;
  explicit operator bool() const { return static_cast<bool>(error); }
};

// Awaits `task`; a failure is recorded in `log` under `what` (the error
// log keeps it even when the screen that started it is gone) and handed
// back.
QCoro::Task<TaskFailure> recordFailure(QCoro::Task<void> task, ErrorLog& log, std::string what);

}  // namespace ql
