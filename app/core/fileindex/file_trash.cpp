/*
 * Moves items into a trash folder inside the root, brings them back, and deletes them for good
 * once they are too old. The blocking work sits in `Core`, which the public coroutines share with
 * a worker thread and then await. An item's deletion time travels in its name: `trashedName`
 * writes the stamp, `deletedAtOf` reads it for `gc`, and `stripStamp` takes it off for `restore`.
 * For deletions that an index must learn of, the doomed paths are listed first, then the item is
 * moved, and only then are tombstones recorded.
 */
#include "app/core/fileindex/file_trash.h"

#include "app/core/fileindex/file_attributes.h"
#include "app/core/fileindex/file_status.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/util/rename_no_replace.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxCounter = 1000;

// Links are not followed, so a dangling link still counts as occupying its name.
bool exists(const std::string& path) { return statPath(path, false).has_value(); }

std::string lastSegment(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The length is checked first, so callers may ask about positions near or past the end of the
// text.
bool isDigits(const std::string& s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// Position of a "~yyyyMMdd-HHmmss" at `at`.
bool stampAt(const std::string& s, std::size_t at) {
  // The 16 characters are the tilde, eight date digits, the dash at offset 9 and six time digits.
  return at + 16 <= s.size() && s[at] == '~' && isDigits(s, at + 1, 8) && s[at + 9] == '-' && isDigits(s, at + 10, 6);
}

// Empty segments are kept: "a//b" gives "a", "" and "b". `stripStamp` can therefore join the
// pieces back unchanged, and `restore` can refuse a path with an empty segment.
std::vector<std::string> splitSegments(const std::string& path) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : path) {
    if (c == '/') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

// Local time of the stamp's digits, or nullopt for a date that does not exist.
std::optional<std::int64_t> stampTime(const std::string& s, std::size_t at) {
  std::tm tm{};
  auto num = [&](std::size_t from, std::size_t n) { return std::stoi(s.substr(from, n)); };
  tm.tm_year = num(at + 1, 4) - 1900;
  tm.tm_mon = num(at + 5, 2) - 1;
  tm.tm_mday = num(at + 7, 2);
  tm.tm_hour = num(at + 10, 2);
  tm.tm_min = num(at + 12, 2);
  tm.tm_sec = num(at + 14, 2);
  // A negative value lets mktime work out whether daylight saving applied at that local time.
  tm.tm_isdst = -1;
  // mktime rewrites its argument, so it gets a copy and `tm` keeps the digits as read for the
  // comparison below. The hour is not compared: one shifted by a daylight-saving gap is accepted,
  // while an hour of 24 or more rolls into another day and fails on the day.
  std::tm check = tm;
  const std::time_t t = std::mktime(&check);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  // mktime normalises (month 13 becomes next January): such a date is invalid.
  if (check.tm_year != tm.tm_year || check.tm_mon != tm.tm_mon || check.tm_mday != tm.tm_mday ||
      check.tm_min != tm.tm_min || check.tm_sec != tm.tm_sec) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(t) * 1000;
}

// Copies a folder tree; links are skipped. Throws fs::filesystem_error.
void copyDir(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    // The status of the link itself is used, so a link to a folder is never descended into.
    const auto st = entry.symlink_status();
    if (fs::is_directory(st)) {
      copyDir(entry.path(), to / entry.path().filename());
    } else if (fs::is_regular_file(st)) {
      fs::copy_file(entry.path(), to / entry.path().filename(), fs::copy_options::none);
    }
  }
}

}  // namespace

// Constant once built and held by shared pointer: each worker job keeps its own reference, so a
// job can finish after its `FileTrash` is gone. The clock and the attributes are plain pointers
// and must outlive such jobs.
struct FileTrash::Core {
  std::string root;         // as given
  std::string rootNoSlash;  // for joining
  int retentionDays = 0;
  const Clock* clock = nullptr;
  FileAttributes* attributes = nullptr;
  RenameNoReplace rename;

  // A root of "/" is joined as an empty text, otherwise the path would start with two slashes.
  std::string trashDir() const { return (rootNoSlash == "/" ? "" : rootNoSlash) + "/" + kFolderName; }

  bool insideTrash(const std::string& path) const {
    const std::string dir = trashDir();
    // The slash is part of the comparison so that a sibling whose name merely begins with the
    // trash folder's name does not count as inside.
    return path == dir || path.rfind(dir + "/", 0) == 0;
  }

  // The item's place in the trash: its relative folder and its stamped name
  // (the counter decided by the caller).
  std::pair<std::string, std::string> slotParts(const std::string& path) const {
    // With root "/srv", the path "/srv/a/b/report.pdf" gives the folder "<trash>/a/b/" and the
    // name "report.pdf". A path outside the root keeps only its last segment and lands at the top
    // of the trash.
    std::string rel;
    const std::string prefix = rootNoSlash == "/" ? "/" : rootNoSlash + "/";
    if (path.rfind(prefix, 0) == 0) {
      rel = path.substr(prefix.size());
    } else {
      rel = lastSegment(path);
    }
    rel.erase(0, rel.find_first_not_of('/'));
    const auto slash = rel.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    return {trashDir() + "/" + folder, name};
  }

  // remove_all does not treat a missing path as an error, so an item already gone counts as
  // deleted.
  static bool hardDelete(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
  }

  // Rename, or copy and delete when the rename cannot be done (another file
  // system). Never replaces anything at `to`. Returns 0 or an errno value.
  int moveNoReplace(const std::string& from, const std::string& to, FileStatus::Type type) const {
    const int err = rename(from, to);
    // A taken name goes back to the caller, which can try another one; every other error falls
    // through to copying.
    if (err == 0 || err == EEXIST) return err;
    std::error_code ec;
    // Needed before the folder copy: `copyDir` accepts an existing destination folder and would
    // merge into it.
    if (exists(to)) return EEXIST;
    switch (type) {
      case FileStatus::Type::folder:
        try {
          copyDir(from, to);
        } catch (const fs::filesystem_error& e) {
          // The source is removed only after `copyDir` has returned normally. EIO stands in for an
          // error code of 0, which the caller would read as success.
          return e.code().value() ? e.code().value() : EIO;
        }
        fs::remove_all(from, ec);
        break;
      case FileStatus::Type::link:
        fs::copy_symlink(from, to, ec);
        if (!ec) fs::remove(from, ec);
        break;
      default:
        fs::copy_file(from, to, fs::copy_options::none, ec);
        if (!ec) fs::remove(from, ec);
        break;
    }
    return ec ? (ec.value() ? ec.value() : EIO) : 0;
  }

  bool moveIn(const std::string& path) const {
    // The item itself, not what a link points to: a dangling link is still
    // an item to remove, and a link to a folder moves as a link.
    const auto st = statPath(path, false);
    if (!st) return true;
    // An item deleted from within the trash is not trashed a second time, and without a retention
    // period nothing is kept at all.
    if (insideTrash(path) || retentionDays < 1) return hardDelete(path);
    // The root itself, or a folder above it, cannot go into a trash inside
    // it: a copy fallback would copy the tree into itself without end.
    std::string self = path;
    while (self.size() > 1 && self.back() == '/') self.pop_back();
    // With root "/srv", both "/srv" and "/" are refused here: the first equals the root, the
    // second is a prefix of the trash path. "/" is compared as it stands, since adding a slash
    // would give "//" and match nothing.
    if (self == rootNoSlash || trashDir().rfind(self == "/" ? self : self + "/", 0) == 0) return false;
    const auto [folder, name] = slotParts(path);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return false;
    // Taken once before the loop, so all attempts carry the same second and differ only in the
    // counter.
    const std::string stamp = stampOf(clock->nowMs());
    // Two items of one name within one second: the second gets a counter,
    // the first is never overwritten.
    for (int counter = 1; counter <= kMaxCounter; ++counter) {
      // The first attempt has no counter, the next ends in "~2", and so on up to `kMaxCounter`.
      // Only a taken name leads to another attempt; any other error would recur under every name.
      const int err = moveNoReplace(path, folder + trashedName(name, stamp, counter), st->type);
      if (err == 0) return true;
      if (err != EEXIST) return false;
    }
    return false;
  }

  std::optional<std::string> restore(const std::string& trashed) const {
    const std::string prefix = trashDir() + "/";
    if (trashed.rfind(prefix, 0) != 0) return std::nullopt;
    // The stamp may sit on a folder above the item: "docs~20250131-142501/x.txt" goes back to
    // "docs/x.txt", so a single file can be taken out of a trashed folder.
    const std::string rel = stripStamp(trashed.substr(prefix.size()));
    if (rel.empty()) return std::nullopt;
    // "Корзина/../../x" would restore outside the root.
    for (const auto& seg : splitSegments(rel)) {
      if (seg.empty() || seg == "." || seg == "..") return std::nullopt;
    }
    const std::string dest = (rootNoSlash == "/" ? "" : rootNoSlash) + "/" + rel;
    // Refuses early, before any parent folders are created. `moveNoReplace` still covers a
    // destination that appears after this check.
    if (exists(dest)) return std::nullopt;
    const auto st = statPath(trashed, false);
    if (!st) return std::nullopt;
    std::error_code ec;
    fs::create_directories(fs::path(dest).parent_path(), ec);
    if (ec) return std::nullopt;
    if (moveNoReplace(trashed, dest, st->type) != 0) return std::nullopt;
    return dest;
  }

  // For files without a readable stamp. The later of the two times gives the smaller age, so in
  // doubt a file stays longer.
  static std::int64_t fallbackDeletedAt(const FileStatus& st) { return std::max(st.ctimeMs, st.mtimeMs); }

  int gc() const {
    const std::string dir = trashDir();
    const auto top = statPath(dir, false);
    if (!top || !top->isFolder() || retentionDays < 1) return 0;
    // Widened before multiplying: 30 days are 2,592,000,000 ms, more than a 32-bit int can hold.
    const std::int64_t maxAge = static_cast<std::int64_t>(retentionDays) * 24 * 3600 * 1000;
    const std::int64_t now = clock->nowMs();
    int deleted = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      // is_regular_file follows links, so links have to be excluded separately.
      if (!it->is_regular_file(sec) || it->is_symlink(sec)) continue;
      const std::string path = it->path().string();
      const auto st = statPath(path, false);
      if (!st) continue;
      // Only the part below the trash folder is searched, so stamp-like text in the root's own
      // path has no effect. Files inside a trashed folder take their date from that folder's stamp
      // unless a deeper segment has one.
      auto at = deletedAtOf(path.substr(dir.size() + 1));
      const std::int64_t deletedAt = at ? *at : fallbackDeletedAt(*st);
      // A file exactly as old as the limit is kept: with one day of retention it goes from
      // 86,400,001 ms on.
      if (now - deletedAt > maxAge) {
        std::error_code rec;
        if (fs::remove(path, rec)) ++deleted;
      }
    }
    pruneEmptyDirs(dir);
    return deleted;
  }

  static void pruneEmptyDirs(const std::string& dir) {
    std::vector<std::string> folders;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; it != end; it.increment(ec)) {
      if (ec) return;  // an unreadable part: delete nothing
      std::error_code sec;
      if (it->is_directory(sec) && !it->is_symlink(sec)) folders.push_back(it->path().string());
    }
    if (ec) return;
    // A folder's path is longer than its parent's, so this order empties parents of their
    // subfolders before their own turn comes. rmdir refuses a folder that still holds something.
    std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& f : folders) ::rmdir(f.c_str());  // only empty ones go
  }

  // Adds up regular files only; a missing trash folder yields 0, because the iterator then starts
  // at its end.
  std::int64_t sizeBytes() const {
    const std::string dir = trashDir();
    std::int64_t total = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const auto st = statPath(it->path().string(), false);
      if (st && st->isFile()) total += st->size;
    }
    return total;
  }

  void ensureChrome() const {
    if (root.empty()) return;
    const std::string dir = trashDir();
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string ini = dir + "/desktop.ini";
    // An existing file is left as it is, while the attributes below are applied on every call.
    if (!exists(ini)) std::ofstream(ini, std::ios::binary) << kDesktopIni;
    attributes->markHiddenSystem(ini);
    attributes->markSystem(dir);
  }
};

FileTrash::FileTrash(std::string root, int retentionDays) : FileTrash(std::move(root), retentionDays, Options{}) {}

FileTrash::FileTrash(std::string root, int retentionDays, Options options) {
  auto core = std::make_shared<Core>();
  core->root = std::move(root);
  core->rootNoSlash = core->root;
  while (core->rootNoSlash.size() > 1 && core->rootNoSlash.back() == '/') core->rootNoSlash.pop_back();
  core->retentionDays = retentionDays;
  core->clock = options.clock ? options.clock : &SystemClock::instance();
  core->attributes = options.attributes ? options.attributes : &FileAttributes::standard();
  core->rename = options.rename ? std::move(options.rename) : RenameNoReplace(&renameNoReplace);
  core_ = std::move(core);
}

FileTrash::~FileTrash() = default;

const std::string& FileTrash::root() const { return core_->root; }
int FileTrash::retentionDays() const { return core_->retentionDays; }
std::string FileTrash::trashDir() const { return core_->trashDir(); }

std::string FileTrash::trashedName(const std::string& name, const std::string& stamp, int counter) {
  const std::string mark = "~" + stamp + (counter > 1 ? "~" + std::to_string(counter) : std::string());
  const auto dot = name.find_last_of('.');
  // A leading dot is not an extension: ".profile" gets the mark at its end. "report.pdf" as a
  // second item becomes "report~20250131-142501~2.pdf", and "a.tar.gz" is split before ".gz".
  if (dot == std::string::npos || dot == 0) return name + mark;
  return name.substr(0, dot) + mark + name.substr(dot);
}

std::string FileTrash::stampOf(std::int64_t ms) {
  // Rounds down for times before 1970 too: -1 ms gives second -1, where plain division would give
  // 0.
  std::time_t t = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

std::optional<std::int64_t> FileTrash::deletedAtOf(const std::string& path) {
  std::optional<std::int64_t> found;
  for (const auto& seg : splitSegments(path)) {
    for (std::size_t i = 0; i < seg.size(); ++i) {
      if (!stampAt(seg, i)) continue;
      // Later segments overwrite earlier ones, so the deepest valid stamp wins. A stamp with an
      // impossible date leaves the value found so far.
      if (auto t = stampTime(seg, i)) found = t;
      break;  // the first stamp of a segment
    }
  }
  return found;
}

std::string FileTrash::stripStamp(const std::string& relPath) {
  auto segments = splitSegments(relPath);
  // The stamp this trash added sits right before the name's last dot, or at
  // its end, possibly with a counter. Only the item's own segment has one:
  // its folders above and its contents below keep their real names, stamp-
  // like text included.
  for (auto& seg : segments) {
    const auto lastDot = seg.find_last_of('.');
    const std::size_t end = (lastDot == std::string::npos || lastDot == 0) ? seg.size() : lastDot;
    for (std::size_t i = 0; i + 16 <= end; ++i) {
      if (!stampAt(seg, i)) continue;
      std::size_t j = i + 16;
      if (j < end && seg[j] == '~' && isDigits(seg, j + 1, 1)) {
        std::size_t k = j + 1;
        while (k < end && std::isdigit(static_cast<unsigned char>(seg[k]))) ++k;
        j = k;
      }
      // Text that looks like a stamp but does not reach the end belongs to the real name, so the
      // search goes on. In "a~20240101-000000~20250131-142501.txt" the first match takes
      // "~20240101-000000~20250131" and stops at the dash; the second match reaches the end,
      // leaving "a~20240101-000000.txt".
      if (j != end) continue;
      seg.erase(i, j - i);
      std::string out;
      // Only the outermost stamped segment is changed; returning here leaves the deeper ones
      // untouched.
      for (std::size_t s = 0; s < segments.size(); ++s) out += (s ? "/" : "") + segments[s];
      return out;
    }
  }
  return relPath;
}

QCoro::Task<bool> FileTrash::moveIn(std::string absolutePath) {
  // The job owns copies of the path and of `core_`, and nothing of this object is used after the
  // wait.
  QFuture<bool> job = QtConcurrent::run([core = core_, absolutePath] { return core->moveIn(absolutePath); });
  co_return co_await job;
}

QCoro::Task<std::optional<std::string>> FileTrash::restore(std::string trashedPath) {
  QFuture<std::optional<std::string>> job =
      QtConcurrent::run([core = core_, trashedPath] { return core->restore(trashedPath); });
  co_return co_await job;
}

QCoro::Task<int> FileTrash::gc() {
  QFuture<int> job = QtConcurrent::run([core = core_] { return core->gc(); });
  co_return co_await job;
}

QCoro::Task<std::int64_t> FileTrash::sizeBytes() {
  QFuture<std::int64_t> job = QtConcurrent::run([core = core_] { return core->sizeBytes(); });
  co_return co_await job;
}

QCoro::Task<void> FileTrash::empty() {
  // Removes the trash folder itself along with "desktop.ini". `moveIn` creates the folders it
  // needs again, but only `ensureChrome` writes that file.
  QFuture<void> job = QtConcurrent::run([core = core_] { Core::hardDelete(core->trashDir()); });
  co_await job;
}

QCoro::Task<void> FileTrash::ensureChrome() {
  QFuture<void> job = QtConcurrent::run([core = core_] { core->ensureChrome(); });
  co_await job;
}

// Has to run while the item is still in place, since it walks the disk. The item comes first,
// followed by everything below it if it is a folder.
std::vector<DoomedPath> FileTrash::doomedPathsOf(const std::string& absolutePath, const FolderIndex* index) {
  std::vector<DoomedPath> out;
  if (!index) return out;
  const auto rel = index->relOf(absolutePath);
  if (!rel) return out;
  const auto st = statPath(absolutePath, false);
  if (!st) return out;
  out.push_back({*rel, st->isFolder()});
  if (!st->isFolder()) return out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(absolutePath, ec), end; !ec && it != end; it.increment(ec)) {
    const auto r = index->relOf(it->path().string());
    if (!r) continue;
    std::error_code sec;
    // A link to a folder is listed as a non-folder, matching the walk, which does not enter it.
    out.push_back({*r, it->is_directory(sec) && !it->is_symlink(sec)});
  }
  return out;
}

QCoro::Task<void> FileTrash::markDeletedInIndex(std::shared_ptr<FolderIndex> index, std::vector<DoomedPath> doomed) {
  if (!index || doomed.empty()) co_return;
  for (const auto& d : doomed) {
    if (!index->isIgnoredPath(d.relPath)) index->seedTombstone(d.relPath, d.isDir);
  }
  // One save covers the whole batch, however many tombstones were added.
  co_await index->flush();
}

QCoro::Task<bool> deleteToTrashAndMarkIndex(std::string absolutePath, std::shared_ptr<FolderIndex> index,
                                            std::shared_ptr<FileTrash> trash) {
  // What goes is collected before anything moves. The worker gets a plain
  // pointer: this frame holds the index until the walk is done, and the
  // index must be released on the event loop, never by a worker.
  QFuture<std::vector<DoomedPath>> collect = QtConcurrent::run(
      [absolutePath, walked = index.get()] { return FileTrash::doomedPathsOf(absolutePath, walked); });
  std::vector<DoomedPath> doomed = co_await collect;
  if (!co_await trash->moveIn(absolutePath)) co_return false;
  co_await FileTrash::markDeletedInIndex(std::move(index), std::move(doomed));
  co_return true;
}

}  // namespace ql
