/*
 * Lists a directory tree depth first into one flat result, each folder ahead of its contents. The
 * walker carries the real paths of the folders on the current branch to stop link cycles, and
 * compares link targets with the root's real path to keep the walk inside it. Listing errors are
 * gathered in the shared result instead of ending the walk.
 */
#include "app/core/fileindex/folder_walk.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace ql {

namespace {

std::optional<std::string> realPathOf(const std::string& path) {
  // With a null buffer realpath() allocates the result with malloc, so it has to be released with
  // free.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool isInside(const std::string& real, const std::string& rootReal) {
  if (real == rootReal) return true;
  if (rootReal == "/") return true;
  // The slash test keeps "/data/rootX" from passing as inside "/data/root".
  return real.size() > rootReal.size() && real.compare(0, rootReal.size(), rootReal) == 0 &&
         real[rootReal.size()] == '/';
}

std::string joinPath(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

class Walker {
 public:
  Walker(WalkResult& out, std::string rootReal) : out_(out), rootReal_(std::move(rootReal)) {}

  void walk(const std::string& folder, const std::set<std::string>& ancestors) {
    const auto real = realPathOf(folder);
    if (!real) return;                   // vanished or unresolvable: skipped without a note
    // Just the current branch is compared, not everything visited, so a folder reached by two
    // separate links is listed under both paths.
    if (ancestors.count(*real)) return;  // a link cycle
    std::set<std::string> below = ancestors;
    below.insert(*real);

    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
      fail(errno, folder);
      return;
    }
    struct Close {
      void operator()(DIR* d) const { ::closedir(d); }
    };
    std::unique_ptr<DIR, Close> guard(dir);
    for (;;) {
      // readdir() returns null both at the end and on an error; a cleared errno is what tells the
      // two apart.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) {
        if (errno != 0) fail(errno, folder);
        break;
      }
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      const std::string path = joinPath(folder, entry->d_name);
      // Looks at the entry itself without following it, so that links go through link() and its
      // check of the target.
      const auto own = statPath(path, false);
      if (!own) continue;  // vanished between listing and looking
      switch (own->type) {
        case FileStatus::Type::link:
          link(path, below);
          break;
        case FileStatus::Type::folder:
          out_.items.push_back({path, true, std::nullopt});
          walk(path, below);
          break;
        case FileStatus::Type::file:
          out_.items.push_back({path, false, own});
          break;
        case FileStatus::Type::other:
          break;
      }
    }
  }

 private:
  void link(const std::string& path, const std::set<std::string>& ancestors) {
    const auto target = realPathOf(path);
    if (!target) return;
    // What lies outside the shared root is not shared through a link.
    if (!isInside(*target, rootReal_)) return;
    const auto st = statPath(path, true);
    if (!st) return;
    if (st->isFolder()) {
      // The item is added before walk() tests for a cycle, so a link back to an ancestor still
      // appears as a folder, without contents.
      out_.items.push_back({path, true, std::nullopt});
      walk(path, ancestors);
    } else if (st->isFile()) {
      out_.items.push_back({path, false, st});
    }
  }

  void fail(int err, const std::string& folder) {
    // The first error is kept for the message; later ones leave it as it is.
    if (!out_.failed) {
      out_.firstError = std::error_code(err, std::generic_category());
      out_.firstErrorText = folder + ": " + out_.firstError.message();
    }
    out_.failed = true;
  }

  WalkResult& out_;
  std::string rootReal_;
};

}  // namespace

WalkResult walkTree(const std::string& root) {
  WalkResult out;
  const auto rootReal = realPathOf(root);
  if (!rootReal) return out;
  Walker walker(out, *rootReal);
  walker.walk(root, {});
  return out;
}

}  // namespace ql
