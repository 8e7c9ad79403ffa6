#include "app/core/fileserver/folder_index.h"

namespace ql {

IgnoreRules IgnoreRules::standard() { return IgnoreRules{}; }

}  // namespace ql
