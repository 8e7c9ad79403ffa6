#pragma once

#include <QCoro/QCoroTask>

#include <string>

namespace ql {

// Lets an asynchronous operation run on without anyone awaiting it. A failure
// is written to the log with `what` instead of vanishing.
void runDetached(QCoro::Task<void> task, std::string what);

}  // namespace ql
