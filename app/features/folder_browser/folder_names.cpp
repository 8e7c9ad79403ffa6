#include "app/features/folder_browser/folder_names.h"

#include "app/features/folder_browser/folder_paths.h"

#include <cerrno>
#include <random>
#include <sys/stat.h>
#include <system_error>

namespace ql {
namespace {

std::string trimmed(const std::string& s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// True when something (a dangling link included) holds the path.
bool taken(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throw std::system_error(errno, std::generic_category(), "cannot look at " + path);
}

}  // namespace

std::string sanitizeEntryName(const std::string& typed) {
  std::string out = trimmed(typed);
  for (char& c : out) {
    if (c == '/' || c == '\\') c = '_';
  }
  return out;
}

std::string sanitizePickedFolderName(const std::string& typed) {
  std::string kept;
  for (char c : trimmed(typed)) {
    if (std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos) kept += c;
  }
  for (auto at = kept.find(".."); at != std::string::npos; at = kept.find("..")) kept.erase(at, 2);
  return trimmed(kept);
}

std::string uniqueDest(const std::string& folder, const std::string& name) {
  const std::string first = joinPath(folder, name);
  if (!taken(first)) return first;
  const auto dot = name.find_last_of('.');
  const bool hasExt = dot != std::string::npos && dot != 0;
  const std::string base = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : std::string();
  for (int n = 2; n <= 9999; ++n) {
    const std::string candidate = joinPath(folder, base + " (" + std::to_string(n) + ")" + ext);
    if (!taken(candidate)) return candidate;
  }
  // Thousands of copies: a random suffix, still tested, so nothing is ever
  // replaced.
  std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = joinPath(folder, base + "-" + std::to_string(random() % 1'000'000'000'000ULL) + ext);
    if (!taken(candidate)) return candidate;
  }
  throw std::system_error(EEXIST, std::generic_category(), "no free name for " + name);
}

}  // namespace ql
