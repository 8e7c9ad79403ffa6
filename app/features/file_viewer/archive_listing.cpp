/*
 * Turns an archive's flat entry list into one folder level, and a level's prefix into its
 * parent's. Folder rows don't come from folder entries: they are read off the paths of whatever
 * lies deeper. Prefixes are matched as plain text, so one below the root needs its closing "/":
 * "a" would also match "ab/c".
 */
#include "app/features/file_viewer/archive_listing.h"

#include <QString>

#include <algorithm>
#include <set>

namespace ql {

ArchiveLevel archiveLevel(const std::vector<ArchiveEntry>& entries, const std::string& prefix) {
  ArchiveLevel out;
  std::set<std::string> folders;
  std::vector<std::pair<QString, std::size_t>> files;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ArchiveEntry& e = entries[i];
    if (!isListableEntryName(e.name)) continue;
    const std::string name = normalizedEntryName(e.name);
    if (!name.starts_with(prefix)) continue;
    const std::string rest = name.substr(prefix.size());
    if (rest.empty()) continue;
    const auto slash = rest.find('/');
    if (slash != std::string::npos) {
      // With prefix "a/", the name "a/b/c.txt" leaves "b/c.txt" and lists folder "b" once, however
      // many entries share it. A rest that starts with "/" has no folder name and is dropped.
      if (slash > 0) folders.insert(rest.substr(0, slash));
    } else if (!e.isDir) {
      files.emplace_back(QString::fromStdString(name).toLower(), i);
    }
  }
  out.folders.assign(folders.begin(), folders.end());
  // Stable, so names that differ only in letter case keep their order in the archive.
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& f : files) out.files.push_back(f.second);
  return out;
}

std::string archiveParentPrefix(const std::string& prefix) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= prefix.size()) {
    const auto slash = prefix.find('/', start);
    const std::string piece = prefix.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Skipping empty pieces makes doubled slashes harmless: "a//b/" gives "a/".
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!pieces.empty()) pieces.pop_back();
  std::string out;
  for (const auto& p : pieces) out += p + "/";
  return out;
}

}  // namespace ql
