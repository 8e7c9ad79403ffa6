#pragma once

#include "app/core/util/json.h"

#include <string>
#include <vector>

namespace ql::test {

// Structural checks every engine configuration must pass, whatever the
// inputs: tags are unique, every tag a rule, selector, DNS server or the
// route's "final" names is defined, every port is in 1..65535, every MTU in
// 68..65535, every WireGuard keepalive in 0..65535 and rule sets
// only point at the placeholders the helper replaces. Returns one line per
// violation; empty when the document is sound.
std::vector<std::string> configViolations(const OrderedJson& doc);

}  // namespace ql::test
