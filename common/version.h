#pragma once

namespace ql {

// The product version all four programs report.
const char* productVersion();

}  // namespace ql
