#pragma once

#include "app/core/state/clock.h"
#include "common/status.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace ql {

class ErrorReporter;

// Restarts the whole program when the process cannot heal itself (file
// descriptors exhausted, the relay cannot see the device): at most once per
// 30 minutes, counted across processes by the stamp ".last-auto-restart"
// beside the error log.
//
// The desktop host does the relaunch (`relaunch`, from HostChannels): it lets
// its single-instance guard go first (a new process would otherwise find
// the old one still holding it and end at once), starts the program anew
// without arguments and quits through its usual teardown. A failure says
// why the new process did not start.
class AppRestarter : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMinGapMs = 1'800'000;  // 30 minutes
  static constexpr const char* kStampName = ".last-auto-restart";
  static constexpr const char* kWhere = "AppRestarter.restart";
  using Relaunch = std::function<Status()>;

  AppRestarter(ErrorReporter& reporter, Relaunch relaunch, const Clock& clock = SystemClock::instance(),
               QObject* parent = nullptr);

  // True when no restart happened in this run or by the stamp in the last
  // 30 minutes.
  QCoro::Task<bool> allowedNow();
  // False when not allowed now or when the new process did not start (both
  // noted in the log). True when the new process started: the host is
  // quitting, and this process ends once its teardown has run. Even a
  // failed start counts as the last restart.
  QCoro::Task<bool> restart(QString reason);

 private:
  QString stampPath() const;
  std::optional<qint64> readStamp() const;

  ErrorReporter& reporter_;
  Relaunch relaunch_;
  const Clock& clock_;
  std::optional<qint64> lastRestartMs_;
};

}  // namespace ql
