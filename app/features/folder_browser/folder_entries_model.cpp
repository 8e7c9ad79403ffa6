/*
 * Backs a Qt view with a folder listing, working out the other values from the entry at read time
 * and keeping the child counts in a cache. Entries come in through setEntries, the selection
 * through setSelected, and data() answers the view role by role. Reading a folder's count starts a
 * worker; its result returns through the event queue into the cache, and a dataChanged for that
 * row makes the view read again. A generation number, raised at each new listing, ties a result to
 * the listing that asked for it, so late results are dropped.
 */
#include "app/features/folder_browser/folder_entries_model.h"

#include "app/features/folder_browser/folder_operations.h"
#include "app/features/folder_browser/folder_thumbnails.h"
#include "app/features/folder_browser/folder_tiles.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <system_error>

namespace ql {
namespace {

// The direct children, hidden names counted, links not followed; -1 when
// the folder cannot be read.
qint64 directChildren(const std::string& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(path, ec);
  if (ec) return -1;
  qint64 n = 0;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return -1;
    ++n;
  }
  // The loop also ends when a step fails, so ec is tested again here; a partly read folder gives
  // -1 and not a count that is too low.
  return ec ? -1 : n;
}

}  // namespace

FolderEntriesModel::FolderEntriesModel(IsShared isShared, QObject* parent)
    : QAbstractListModel(parent), isShared_(std::move(isShared)) {}

int FolderEntriesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(entries_.size());
}

QHash<int, QByteArray> FolderEntriesModel::roleNames() const {
  return {{PathRole, "path"},     {NameRole, "name"},           {FolderRole, "folder"},     {SizeTextRole, "sizeText"},
          {MtimeRole, "mtimeMs"}, {ItemCountRole, "itemCount"}, {SelectedRole, "selected"}, {KindRole, "kind"},
          {IconRole, "icon"},     {ThumbUrlRole, "thumbUrl"},   {SharedRole, "shared"},     {VideoRole, "video"}};
}

QVariant FolderEntriesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= int(entries_.size())) return {};
  const FolderEntry& e = entries_[size_t(index.row())];
  const QString path = QString::fromStdString(e.path);
  const QString name = QString::fromStdString(e.name);
  const bool file = e.kind == EntityKind::file;
  switch (role) {
    case PathRole:
      return path;
    case NameRole:
      return name;
    case FolderRole:
      return e.folder();
    case SizeTextRole:
      return file ? QString::fromStdString(formatSize(e.size)) : QString();
    case MtimeRole:
      return file ? e.mtimeMs : qint64(0);
    case ItemCountRole: {
      if (!e.folder()) return qint64(-1);
      const auto it = counts_.constFind(path);
      // A cached -1 is returned like any count, so a folder still being counted, or one that
      // failed, does not start another worker at the next repaint.
      if (it != counts_.constEnd()) return *it;
      countChildren(index.row());
      return qint64(-1);
    }
    case SelectedRole:
      return selected_.contains(path);
    case KindRole:
      return tileKindName(tileKindFor(name, e.folder()));
    case IconRole:
      return entryIconName(name, e.folder());
    case ThumbUrlRole:
      return e.folder() ? QString() : folderThumbUrl(path, QFileInfo(path));
    case VideoRole:
      return !e.folder() && isTileVideoName(name);
    case SharedRole:
      return e.folder() && isShared_ && isShared_(path);
    default:
      return {};
  }
}

void FolderEntriesModel::countChildren(int row) const {
  const std::string path = entries_[size_t(row)].path;
  const QString key = QString::fromStdString(path);
  // The placeholder goes in before the worker starts; without it every read until the result
  // arrives would start another count.
  counts_.insert(key, -1);
  QPointer<const FolderEntriesModel> self(this);
  const std::uint64_t generation = generation_;
  QtConcurrent::run([path] {
    return directChildren(path);
  }).then(const_cast<FolderEntriesModel*>(this), [self, key, generation](qint64 n) {
    // A count that was ready at once must still not change a row while
    // the view is reading it.
    QMetaObject::invokeMethod(
        const_cast<FolderEntriesModel*>(self.data()),
        [self, key, generation, n] {
          // A listing set while this count was under way has cleared the cache, so an old number
          // must not enter it. The model may also be gone by now, hence the test of self first.
          if (!self || self->generation_ != generation) return;
          auto* me = const_cast<FolderEntriesModel*>(self.data());
          me->counts_.insert(key, n);
          for (int i = 0; i < int(me->entries_.size()); ++i) {
            if (me->entries_[size_t(i)].path == key.toStdString()) {
              const QModelIndex at = me->index(i);
              emit me->dataChanged(at, at, {ItemCountRole});
              break;
            }
          }
        },
        Qt::QueuedConnection);
  });
}

void FolderEntriesModel::setEntries(const std::vector<FolderEntry>& entries) {
  // Raised before the comparison, so counts still running are void even when the rows turn out
  // equal.
  ++generation_;
  counts_.clear();
  if (entries == entries_) {
    // Equal rows stay in place, but their counts were just dropped, so the view is told to read
    // that role again; that read starts the new counts.
    if (!entries_.empty()) emit dataChanged(index(0), index(int(entries_.size()) - 1), {ItemCountRole});
    return;
  }
  beginResetModel();
  entries_ = entries;
  endResetModel();
}

void FolderEntriesModel::setSelected(const QStringList& selected) {
  QSet<QString> now(selected.begin(), selected.end());
  if (now == selected_) return;
  const QSet<QString> before = std::exchange(selected_, std::move(now));
  for (int i = 0; i < int(entries_.size()); ++i) {
    const QString path = QString::fromStdString(entries_[size_t(i)].path);
    // Rows whose state flipped are told: going from {a, b} to {b, c} notifies a and c, while b is
    // left alone.
    if (before.contains(path) != selected_.contains(path)) {
      const QModelIndex at = index(i);
      emit dataChanged(at, at, {SelectedRole});
    }
  }
}

void FolderEntriesModel::sharesChanged() {
  if (!entries_.empty()) emit dataChanged(index(0), index(int(entries_.size()) - 1), {SharedRole});
}

}  // namespace ql
