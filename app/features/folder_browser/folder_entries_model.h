#pragma once

#include "app/features/folder_browser/folder_listing.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

namespace ql {

// The folder browser's listing as the grid and the rows draw it. A change
// of the selection or of a measure updates only the rows concerned, so the
// built tiles (and a gesture running over them) stay. A folder's item
// count is taken the first time its row is drawn, away from the event
// loop, and forgotten at every new listing.
class FolderEntriesModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    PathRole = Qt::UserRole + 1,
    NameRole,
    FolderRole,
    SizeTextRole,   // files only
    MtimeRole,      // files only, ms since the Unix epoch
    ItemCountRole,  // folders only: -1 while counting or when it cannot be counted
    SelectedRole,
    KindRole,      // "folder", "image", "thumbnail", "other"
    IconRole,      // the kit icon
    ThumbUrlRole,  // "" without a thumbnail
    SharedRole,    // a folder with a share link
    VideoRole,     // a video file (its thumbnail carries a play mark)
  };

  using IsShared = std::function<bool(const QString& path)>;
  explicit FolderEntriesModel(IsShared isShared, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // A new listing: the rows are rebuilt only when it differs from the shown
  // one; the counts are taken again either way.
  void setEntries(const std::vector<FolderEntry>& entries);
  bool shows(const std::vector<FolderEntry>& entries) const { return entries == entries_; }
  void setSelected(const QStringList& selected);
  // The share links changed: the marks are drawn again.
  void sharesChanged();
  // How many listings were handed over (and counts forgotten).
  std::uint64_t generation() const { return generation_; }

 private:
  void countChildren(int row) const;

  IsShared isShared_;
  std::vector<FolderEntry> entries_;
  QSet<QString> selected_;
  // Per path: the count, or -1 while counting or when it failed.
  mutable QHash<QString, qint64> counts_;
  std::uint64_t generation_ = 0;
};

}  // namespace ql
