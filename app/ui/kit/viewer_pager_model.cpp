#include "app/ui/kit/viewer_pager_model.h"

#include "app/core/util/file_view_types.h"

#include <algorithm>

namespace ql {

QString viewerFileName(const QString& path) {
  QStringView p(path);
  if (p.endsWith(u'\\') || p.endsWith(u'/')) p.chop(1);
  const qsizetype cut = std::max(p.lastIndexOf(u'/'), p.lastIndexOf(u'\\'));
  return p.mid(cut + 1).toString();
}

ViewerPagerModel::ViewerPagerModel(QStringList files, int initialIndex, QObject* parent)
    : QObject(parent), files_(std::move(files)) {
  index_ = files_.isEmpty() ? 0 : std::clamp(initialIndex, 0, count() - 1);
}

void ViewerPagerModel::setIndex(int index) {
  const int next = files_.isEmpty() ? 0 : std::clamp(index, 0, count() - 1);
  if (next == index_) return;
  index_ = next;
  emit indexChanged();
  emit arrowsChanged();
}

QString ViewerPagerModel::currentPath() const { return files_.isEmpty() ? QString() : files_.at(index_); }

QString ViewerPagerModel::currentName() const { return nameAt(index_); }

void ViewerPagerModel::setNames(QStringList names) {
  names_ = std::move(names);
  emit indexChanged();
}

void ViewerPagerModel::setLookAheadUrl(LookAheadUrl lookAheadUrl) {
  lookAheadUrl_ = std::move(lookAheadUrl);
  emit indexChanged();
}

QString ViewerPagerModel::counterText() const {
  if (count() < 2) return {};
  return QStringLiteral("%1/%2").arg(index_ + 1).arg(count());
}

std::vector<std::pair<QString, QUrl>> ViewerPagerModel::decodedAhead() const {
  std::vector<std::pair<QString, QUrl>> out;
  for (const int i : {index_ - 1, index_ + 1}) {
    if (i < 0 || i >= count()) continue;
    const QString& path = files_.at(i);
    if (lookAheadUrl_) {
      if (auto url = lookAheadUrl_(path)) out.emplace_back(path, *url);
    } else if (isImageName(path) && !isSvgName(path)) {
      out.emplace_back(path, QUrl::fromLocalFile(path));
    }
  }
  return out;
}

QStringList ViewerPagerModel::lookAhead() const {
  QStringList out;
  for (const auto& [path, url] : decodedAhead()) out << path;
  return out;
}

QList<QUrl> ViewerPagerModel::lookAheadUrls() const {
  QList<QUrl> out;
  for (const auto& [path, url] : decodedAhead()) out << url;
  return out;
}

int ViewerPagerModel::stepTarget(int step) const {
  if (files_.isEmpty()) return -1;
  const int target = std::clamp(index_ + step, 0, count() - 1);
  return target == index_ ? -1 : target;
}

void ViewerPagerModel::toggleArrows() {
  showArrows_ = !showArrows_;
  emit arrowsChanged();
}

QString ViewerPagerModel::nameAt(int index) const {
  if (index < 0 || index >= count()) return {};
  if (names_.size() == files_.size()) return names_.at(index);
  return viewerFileName(files_.at(index));
}

bool ViewerPagerModel::remove(const QString& path) {
  const qsizetype at = files_.indexOf(path);
  if (at < 0) return files_.isEmpty();
  files_.removeAt(at);
  if (names_.size() == files_.size() + 1) names_.removeAt(at);
  const int target = files_.isEmpty() ? 0 : std::min(index_, count() - 1);
  index_ = target;
  // The pager's list starts anew on this and reports the index it stands
  // on meanwhile; the index kept here is the one it is sent to after.
  emit filesChanged();
  index_ = target;
  emit indexChanged();
  emit arrowsChanged();
  if (files_.isEmpty()) return true;
  emit jumpRequested(target);
  return false;
}

}  // namespace ql
