#include "platform/system_name.h"

namespace ql {

const char* OsWord() { return "linux"; }

}  // namespace ql
