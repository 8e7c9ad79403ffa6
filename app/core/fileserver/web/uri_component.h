#pragma once

#include <string>
#include <string_view>

namespace ql {

// Percent-encodes text as a URI component: letters, digits and - _ . ! ~ * ' ( )
// stay as they are, every other byte becomes %XX (upper-case hex), so a
// space becomes %20 and "/" becomes %2F.
std::string encodeUriComponent(std::string_view text);

}  // namespace ql
