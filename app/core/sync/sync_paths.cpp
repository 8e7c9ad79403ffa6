/*
 * Maps relative paths to local files and peer URLs, and guards each folder creation with a check
 * on resolved paths. The check climbs from the wanted folder to the nearest one that exists,
 * resolves its links and compares it with the resolved root. Both make functions run it before
 * they touch the disk.
 */
#include "app/core/sync/sync_paths.h"

#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace ql {

namespace {

// Fails when any part of the path is missing and leaves the reason in errno, which
// nearestExistingInside reads straight after.
std::optional<std::string> realPathOf(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". Both "/" and "." are their own parent,
// which ends the climb in nearestExistingInside.
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

SyncPaths::SyncPaths(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string SyncPaths::localPathOf(const std::string& relPath) const {
  // For the root "/" the prefix is emptied, so "a" becomes "/a" and not "//a".
  return (root_ == "/" ? std::string() : root_) + "/" + relPath;
}

bool SyncPaths::writableInside(const std::string& absolutePath) const {
  return nearestExistingInside(parentOf(absolutePath));
}

bool SyncPaths::folderInside(const std::string& absolutePath) const { return nearestExistingInside(absolutePath); }

bool SyncPaths::nearestExistingInside(std::string folder) const {
  // Only a success is kept, so a root that does not exist yet is looked up again at the next call.
  if (!realRoot_) {
    realRoot_ = realPathOf(root_);
    if (!realRoot_) return false;
  }
  // The nearest folder that exists; what is missing below it will be made
  // as plain folders.
  std::optional<std::string> real;
  for (;;) {
    real = realPathOf(folder);
    if (real) break;
    // Only a missing part justifies climbing; another error, such as denied access, refuses the
    // write.
    if (errno != ENOENT && errno != ENOTDIR) return false;
    const std::string up = parentOf(folder);
    if (up == folder) return false;
    folder = up;
  }
  const std::string& rootReal = *realRoot_;
  if (*real == rootReal) return true;
  // The closing slash keeps "/srv/share2" from passing as a folder below "/srv/share".
  const std::string prefix = rootReal == "/" ? rootReal : rootReal + "/";
  return real->compare(0, prefix.size(), prefix) == 0;
}

bool SyncPaths::makeParents(const std::string& absolutePath) const {
  if (!writableInside(absolutePath)) return false;
  std::error_code ec;
  std::filesystem::create_directories(parentOf(absolutePath), ec);
  return !ec && std::filesystem::is_directory(parentOf(absolutePath), ec);
}

bool SyncPaths::makeFolder(const std::string& absolutePath) const {
  if (!folderInside(absolutePath)) return false;
  std::error_code ec;
  std::filesystem::create_directories(absolutePath, ec);
  // Checked again on the finished path, since the first check may have seen only a parent.
  return !ec && std::filesystem::is_directory(absolutePath, ec) && folderInside(absolutePath);
}

QString SyncPaths::remoteUrlOf(const QString& base, const std::string& relPath) {
  QString url = base;
  if (!url.endsWith(QLatin1Char('/'))) url += QLatin1Char('/');
  const QString rel = QString::fromStdString(relPath);
  bool first = true;
  // Encoding each segment alone keeps the slashes as separators: "a b/c#1" becomes "a%20b/c%231".
  for (const QString& segment : rel.split(QLatin1Char('/'))) {
    if (!first) url += QLatin1Char('/');
    first = false;
    // encodeURIComponent: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( )
    url += QString::fromLatin1(QUrl::toPercentEncoding(segment, "!*'()"));
  }
  return url;
}

std::string SyncPaths::receivingPathFor(const std::string& absolutePath) {
  const quint64 r = QRandomGenerator::system()->generate64();
  return parentOf(absolutePath) + "/.quilvpn-sync-" + QString::number(r, 16).toStdString();
}

}  // namespace ql
