#include "app/core/util/hidden_files.h"

#include <cctype>

namespace ql {
namespace {

bool equalsAsciiLower(std::string_view name, std::string_view lower) {
  if (name.size() != lower.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != lower[i]) return false;
  }
  return true;
}

}  // namespace

bool isHiddenName(std::string_view name) {
  if (!name.empty() && name.front() == '.') return true;
  return equalsAsciiLower(name, "desktop.ini") || equalsAsciiLower(name, "thumbs.db");
}

}  // namespace ql
