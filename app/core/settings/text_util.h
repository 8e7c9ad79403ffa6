#pragma once

#include <string>
#include <string_view>

namespace ql {

// Removes surrounding white space (as Unicode defines it, so a pasted
// no-break space goes too).
std::string trimmed(std::string_view s);
// trimmed, then folded to lower case (all scripts, not only ASCII).
std::string trimmedLower(std::string_view s);

}  // namespace ql
