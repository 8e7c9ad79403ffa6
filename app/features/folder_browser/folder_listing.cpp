/*
 * Reads a folder's direct children through the POSIX directory calls and turns them into either a
 * sorted listing or a compact text fingerprint. Both start with readChildren, which adds entries
 * in the order the system returns them and records a failure in the same FolderListing. listFolder
 * then puts them in display order, while folderSignature orders them by path and writes out names,
 * sizes and times, so two complete reads of an unchanged folder give equal strings.
 */
#include "app/features/folder_browser/folder_listing.h"

#include "app/core/util/hidden_files.h"
#include "app/core/util/listing_order.h"
#include "app/features/folder_browser/folder_paths.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace ql {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Reads the children's names and resolved kinds; an error stops the walk
// and is told in `listing`.
void readChildren(const std::string& folder, bool showHidden, FolderListing& listing) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    listing.errorCode = errno;
    listing.error = std::strerror(errno);
    return;
  }
  for (;;) {
    // readdir returns null both at the end and on failure; clearing errno first is what tells the
    // two apart below.
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) {
        listing.errorCode = errno;
        listing.error = std::strerror(errno);
      }
      return;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!showHidden && isHiddenName(name)) continue;
    FolderEntry entry;
    entry.name = name;
    entry.path = joinPath(folder, name);
    // The directory entry's own type spares a look for plain files and
    // folders; links (and file systems that do not tell) are resolved.
    if (e->d_type == DT_DIR) {
      entry.kind = EntityKind::folder;
    } else if (e->d_type == DT_REG) {
      entry.kind = EntityKind::file;
    } else {
      entry.kind = resolveLinkEntity(entry.path);
    }
    if (entry.kind == EntityKind::file) {
      struct stat st {};
      // stat follows links, so a link to a file carries its target's size and time. If the call
      // fails, both stay 0 and the entry is still listed.
      if (::stat(entry.path.c_str(), &st) == 0) {
        entry.size = static_cast<std::int64_t>(st.st_size);
        // A time of 12 s and 345,678,901 ns gives 12 * 1000 + 345 = 12345 ms.
        entry.mtimeMs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
      }
    }
    listing.entries.push_back(std::move(entry));
  }
}

}  // namespace

FolderListing listFolder(const std::string& folder, bool showHidden) {
  FolderListing listing;
  readChildren(folder, showHidden, listing);
  if (!listing.error.empty()) return listing;
  std::vector<QString> lower;
  lower.reserve(listing.entries.size());
  for (const auto& e : listing.entries) lower.push_back(QString::fromStdString(e.name).toLower());
  std::vector<std::size_t> order(listing.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Positions are sorted instead of entries, so lower[i] keeps matching entries[i] throughout; the
  // lower-case names are made once and not at each comparison.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const auto& ea = listing.entries[a];
    const auto& eb = listing.entries[b];
    return listedBefore({ea.name, &lower[a], ea.folder()}, {eb.name, &lower[b], eb.folder()});
  });
  std::vector<FolderEntry> sorted;
  sorted.reserve(order.size());
  for (std::size_t i : order) sorted.push_back(std::move(listing.entries[i]));
  listing.entries = std::move(sorted);
  return listing;
}

std::string folderSignature(const std::string& folder, bool showHidden) {
  FolderListing listing;
  readChildren(folder, showHidden, listing);
  // readdir promises no order, so without this sort an unchanged folder could give a different
  // text.
  std::sort(listing.entries.begin(), listing.entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
  std::string sig;
  for (const auto& e : listing.entries) {
    sig += e.name;
    if (e.kind == EntityKind::file) {
      sig += '|' + std::to_string(e.size) + '|' + std::to_string(e.mtimeMs) + ';';
    } else {
      sig += "/;";
    }
  }
  return sig;
}

}  // namespace ql
