/*
 * Cleans typed file and folder names by plain text rules, without looking at the disk; input that
 * is all blanks comes out empty from both functions.
 */
#include "app/features/folder_browser/folder_names.h"

#include <string_view>

namespace ql {
namespace {

std::string trimmed(const std::string& s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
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
  // Runs after the character filter, because that can bring dots together: "a.*.b" is "a..b" here
  // and ends as "ab".
  for (auto at = kept.find(".."); at != std::string::npos; at = kept.find("..")) kept.erase(at, 2);
  return trimmed(kept);
}

}  // namespace ql
