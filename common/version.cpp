/*
 * Supplies the version as a string literal, which needs no freeing.
 */
#include "common/version.h"

namespace ql {

const char* productVersion() { return "0.1.0"; }

}  // namespace ql
