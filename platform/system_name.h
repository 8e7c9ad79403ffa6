#pragma once
// The word logs use for the operating system the program runs on.

namespace ql {

// "linux" here ("windows" on the product's home platform).
const char* OsWord();

}  // namespace ql
