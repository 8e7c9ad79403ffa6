#pragma once

#include <QString>

namespace ql {

// The calling thread's stack, innermost frame first: one line per frame,
// "function at file:line" where the debug information tells, else the
// function and its module, else the address. The frames of the error log's
// own recording come first on the stack and are left out, so the trace
// starts at the code that caught the failure. At most `maxLines` lines;
// empty when the stack cannot be read. Never throws.
QString currentStackTrace(int maxLines = 40);

}  // namespace ql
