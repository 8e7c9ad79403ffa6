#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ql {

// The last part of a path: one trailing separator dropped, then what
// follows the last "/" or "\" (names from a Windows share keep theirs).
QString viewerFileName(const QString& path);

// The page state of a full-window viewer that pages through a list of
// files (the folder browser's viewer, the WebDAV gallery): the current
// index, the "3/10" counter, the on-screen arrows, the steps that keys and
// arrows ask for, and what a deletion leaves. ViewerPager.qml draws it.
class ViewerPagerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the viewer that owns the list")
  Q_PROPERTY(QStringList files READ files NOTIFY filesChanged)
  Q_PROPERTY(int count READ count NOTIFY filesChanged)
  Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
  Q_PROPERTY(QString currentPath READ currentPath NOTIFY indexChanged)
  Q_PROPERTY(QString currentName READ currentName NOTIFY indexChanged)
  Q_PROPERTY(QString counterText READ counterText NOTIFY indexChanged)
  Q_PROPERTY(bool showArrows READ showArrows NOTIFY arrowsChanged)
  Q_PROPERTY(bool leftArrow READ leftArrow NOTIFY arrowsChanged)
  Q_PROPERTY(bool rightArrow READ rightArrow NOTIFY arrowsChanged)
  Q_PROPERTY(QStringList lookAhead READ lookAhead NOTIFY indexChanged)
  Q_PROPERTY(QList<QUrl> lookAheadUrls READ lookAheadUrls NOTIFY indexChanged)

 public:
  // `initialIndex` is clamped into the list (0 for an empty one).
  ViewerPagerModel(QStringList files, int initialIndex, QObject* parent = nullptr);

  const QStringList& files() const { return files_; }
  int count() const { return int(files_.size()); }
  int index() const { return index_; }
  // Follows the pager (a swipe, a jump); out-of-range values are clamped.
  void setIndex(int index);
  QString currentPath() const;
  QString currentName() const;
  // "3/10" from two files on, else empty.
  QString counterText() const;
  bool showArrows() const { return showArrows_; }
  bool leftArrow() const { return showArrows_ && index_ > 0; }
  bool rightArrow() const { return showArrows_ && index_ < count() - 1; }
  // The neighbouring pictures to decode ahead (raster images only).
  QStringList lookAhead() const;
  QList<QUrl> lookAheadUrls() const;

  // For lists whose entries are not local paths (a remote gallery's
  // addresses): the names shown, one per file in the same order, and which
  // neighbours are decoded ahead from what address (none: not ahead).
  using LookAheadUrl = std::function<std::optional<QUrl>(const QString& file)>;
  void setNames(QStringList names);
  void setLookAheadUrl(LookAheadUrl lookAheadUrl);

  // The page a step of `step` leads to, or -1 when it leads nowhere (no
  // files, or already at that end).
  Q_INVOKABLE int stepTarget(int step) const;
  Q_INVOKABLE void toggleArrows();
  Q_INVOKABLE QString nameAt(int index) const;
  Q_INVOKABLE QUrl fileUrl(const QString& path) const { return QUrl::fromLocalFile(path); }
  // Drops a deleted file. True when none is left (the viewer closes);
  // otherwise the index stays, or moves to the new last page when it was
  // the last, and `jumpRequested` tells the pager where to stand.
  Q_INVOKABLE bool remove(const QString& path);

 signals:
  void filesChanged();
  void indexChanged();
  void arrowsChanged();
  void jumpRequested(int index);

 private:
  // The neighbours decoded ahead, each with the address it is decoded from.
  std::vector<std::pair<QString, QUrl>> decodedAhead() const;

  QStringList files_;
  QStringList names_;
  LookAheadUrl lookAheadUrl_;
  int index_ = 0;
  bool showArrows_ = true;
};

}  // namespace ql
