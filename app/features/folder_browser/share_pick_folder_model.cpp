#include "app/features/folder_browser/share_pick_folder_model.h"

#include "app/core/state/detached.h"
#include "app/core/util/hidden_files.h"
#include "app/features/folder_browser/folder_names.h"
#include "app/features/folder_browser/folder_paths.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace ql {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

QString lower(const std::string& s) { return QString::fromStdString(s).toLower(); }

}  // namespace

std::vector<std::string> listSubfolders(const std::string& dir, bool showHidden) {
  std::vector<std::string> out;
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return out;
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (!e) {
      if (errno != 0) return {};
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!showHidden && isHiddenName(name)) continue;
    struct stat st {};
    if (::stat(joinPath(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(name);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  return out;
}

std::string pickerParent(const std::string& root, const std::string& dir) {
  if (withoutTrailingSeparator(dir) == withoutTrailingSeparator(root)) return root;
  const std::string parent = parentPath(dir);
  // Never above the root, whichever way the root was written.
  if (!isSameOrInside(parent, root) || withoutTrailingSeparator(parent) == withoutTrailingSeparator(root)) return root;
  return parent;
}

std::vector<std::string> pickerCrumbs(const std::string& root, const std::string& dir) {
  std::vector<std::string> parts;
  const std::string r = withoutTrailingSeparator(root);
  const std::string d = withoutTrailingSeparator(dir);
  if (d == r || !isSameOrInside(d, r)) return parts;
  std::string rest = d.substr(r == "/" ? 1 : r.size() + 1);
  for (std::size_t at = 0; at <= rest.size();) {
    const auto slash = rest.find('/', at);
    const std::string part = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return parts;
}

SharePickFolderModel::SharePickFolderModel(QObject* parent) : QObject(parent) {}

QStringList SharePickFolderModel::crumbs() const {
  QStringList out;
  for (const auto& p : pickerCrumbs(root_, dir_)) out.push_back(QString::fromStdString(p));
  return out;
}

QStringList SharePickFolderModel::folders() const {
  QStringList out;
  for (const auto& f : folders_) out.push_back(QString::fromStdString(f));
  return out;
}

void SharePickFolderModel::open(const QString& root, bool showHidden) {
  root_ = root.toStdString();
  showHidden_ = showHidden;
  setDir(root_);
}

void SharePickFolderModel::setDir(std::string dir) {
  dir_ = std::move(dir);
  emit dirChanged();
  runDetached(reload(), "SharePickFolderScreen._reload");
}

void SharePickFolderModel::enter(const QString& name) { setDir(joinPath(dir_, name.toStdString())); }

void SharePickFolderModel::up() {
  if (atRoot()) return;
  setDir(pickerParent(root_, dir_));
}

QCoro::Task<void> SharePickFolderModel::reload() {
  QPointer<SharePickFolderModel> self(this);
  const std::uint64_t generation = ++generation_;
  loading_ = true;
  emit foldersChanged();
  const std::string dir = dir_;
  const bool showHidden = showHidden_;
  auto job = QtConcurrent::run([dir, showHidden] { return listSubfolders(dir, showHidden); });
  std::vector<std::string> found = co_await job;
  if (!self || generation != generation_) co_return;
  folders_ = std::move(found);
  loading_ = false;
  emit foldersChanged();
}

QCoro::Task<void> SharePickFolderModel::makeFolder(QString typed) {
  const std::string name = sanitizePickedFolderName(typed.toStdString());
  if (name.empty()) co_return;
  const std::string path = joinPath(dir_, name);
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    if (::mkdir(path.c_str(), 0777) != 0) {
      screen_.sayKey(QStringLiteral("fbOpFailed"));
      co_return;
    }
  }
  co_await reload();
}

void SharePickFolderModel::newFolder(const QString& typed) {
  runDetached(makeFolder(typed), "SharePickFolderScreen._newFolder");
}

}  // namespace ql
