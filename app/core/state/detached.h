#pragma once

#include <QCoro/QCoroTask>

#include <memory>
#include <string>

namespace ql {

class ErrorLog;

// Lets an asynchronous operation run on without anyone awaiting it. A failure
// is written to the log with `what` instead of vanishing.
void runDetached(QCoro::Task<void> task, std::string what);

// The same, with the failure recorded in the application's error log. The
// log is held weakly: a failure that arrives after the log is gone is only
// written to the log output.
void runDetached(QCoro::Task<void> task, std::string what, std::weak_ptr<ErrorLog> log);

}  // namespace ql
