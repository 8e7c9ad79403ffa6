#pragma once

#include <QString>

namespace ql {

// The application's support folder, where the folder index files and the
// hash cache live (the per-user application data folder).
QString defaultSupportDir();

}  // namespace ql
