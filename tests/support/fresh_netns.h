#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace ql::test {

// Runs `body` in a forked child that lives in a new network namespace, after
// running the shell command `setup` there, and returns what `body` printed as
// "key value" lines (the value is the rest of the line, spaces included).
// When `setup` fails the result holds "setup" = "failed" and nothing else.
// nullopt when no namespace can be made here (not root).
std::optional<std::map<std::string, std::string>> InFreshNetns(const std::string& setup,
                                                               const std::function<std::string()>& body);

}  // namespace ql::test
