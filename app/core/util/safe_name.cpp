/*
 * Vets outside names one segment at a time: isSafeRelativePath cuts at each slash and hands the
 * piece to isSafeName, which checks characters and endings before isDeviceName looks at the stem.
 */
#include "app/core/util/safe_name.h"

#include <array>
#include <cctype>

namespace ql {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Windows treats these as devices whatever follows the first dot ("nul.txt"
// opens the null device), and ignores blanks before that dot.
bool isDeviceName(std::string_view name) {
  // With no dot, find gives npos and the whole name is the stem. For "aux .tar.gz" the stem is
  // "aux ", which the trim below turns into "aux".
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 4> fixed{"CON", "PRN", "AUX", "NUL"};
  for (auto d : fixed) {
    if (equalsIgnoringCase(stem, d)) return true;
  }
  if (stem.size() == 4 &&
      (equalsIgnoringCase(stem.substr(0, 3), "COM") || equalsIgnoringCase(stem.substr(0, 3), "LPT"))) {
    // The stem must have exactly four characters, so "com1.txt" is refused while "com0" and
    // "com10" pass.
    return stem[3] >= '1' && stem[3] <= '9';
  }
  return false;
}

}  // namespace

bool isSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Compared unsigned, or UTF-8 bytes above 0x7f could count as negative and fail the control
    // character test.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !isDeviceName(name);
}

bool isSafeRelativePath(std::string_view path) {
  if (path.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    const auto segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!isSafeName(segment)) return false;
    if (slash == std::string_view::npos) return true;
    // After a trailing slash this equals the path's length, so the next segment is empty and the
    // path is refused.
    start = slash + 1;
  }
}

}  // namespace ql
