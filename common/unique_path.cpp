/*
 * Turns a folder, a stem and an extension into candidate paths and returns the first that the
 * check calls free. The plain name goes first, then numbered ones until the rule's limit.
 */
#include "common/unique_path.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <system_error>

namespace ql {

NameParts splitExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

bool pathTaken(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself; stat would follow a dangling link and report ENOENT, as if the
  // name were free.
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  throw std::system_error(errno, std::generic_category(), "cannot check " + path);
}

std::optional<std::string> uniquePath(std::string_view folder, std::string_view stem, std::string_view extension,
                                      const UniquePathRule& rule,
                                      const std::function<bool(const std::string&)>& taken) {
  std::string prefix(folder);
  if (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  prefix += stem;
  std::string candidate = prefix + std::string(extension);
  if (!taken(candidate)) return candidate;
  const int last = rule.lastCounter > 0 ? rule.lastCounter : INT_MAX;
  for (int n = rule.firstCounter; n <= last; ++n) {
    candidate = prefix + " (" + std::to_string(n) + ")" + std::string(extension);
    if (!taken(candidate)) return candidate;
    // With last at INT_MAX the loop test is always true, and ++n would overflow.
    if (n == INT_MAX) break;
  }
  return std::nullopt;
}

}  // namespace ql
