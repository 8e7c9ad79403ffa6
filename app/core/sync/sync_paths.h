#pragma once

// Where the sync writes: local paths of relative paths, peers' addresses of
// relative paths, and the check that a local write stays inside the shared
// root. Relative paths from peers must pass isSafeRelativePath before they
// get here.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace ql {

class SyncPaths {
 public:
  // `root` is the shared root folder (a trailing "/" is dropped).
  explicit SyncPaths(std::string root);

  const std::string& root() const { return root_; }
  // The root, a "/" and the relative path.
  std::string localPathOf(const std::string& relPath) const;

  // True when a file may be written at `absolutePath`: its nearest existing
  // folder, links resolved, is the root or lies below it. A link inside the
  // root that points elsewhere would otherwise carry a write out of it.
  bool writableInside(const std::string& absolutePath) const;
  // The same for a folder: the folder itself, when it exists, or its
  // nearest existing parent.
  bool folderInside(const std::string& absolutePath) const;
  // Creates the parent folders of `absolutePath` after the same check;
  // false when the check fails or a folder cannot be made.
  bool makeParents(const std::string& absolutePath) const;
  // Creates the folder itself (and its parents) after the same check; a
  // link to a folder inside the root counts as the folder.
  bool makeFolder(const std::string& absolutePath) const;

  // `base` (with "/" appended when it lacks one) and the path's segments,
  // each percent-encoded as a URI component.
  static QString remoteUrlOf(const QString& base, const std::string& relPath);
  // A dot name beside `absolutePath` for a file received before it takes
  // its place; the scan, the server's listings and the walk all skip it.
  static std::string receivingPathFor(const std::string& absolutePath);

 private:
  bool nearestExistingInside(std::string folder) const;

  std::string root_;
  mutable std::optional<std::string> realRoot_;
};

}  // namespace ql
