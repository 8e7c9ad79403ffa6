#include "app/features/folder_browser/folder_tiles.h"

#include "app/core/util/listing_order.h"

#include <QRegularExpression>
#include <Qt>

#include <algorithm>

namespace ql {
namespace {

bool endsWithAny(const QString& name, const QRegularExpression& re) { return re.match(name).hasMatch(); }

QRegularExpression ci(const char* pattern) {
  return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

bool isTileImageName(const QString& name) {
  static const QRegularExpression re = ci(R"(\.(jpg|jpeg|png|gif|webp|bmp|heic)$)");
  return endsWithAny(name, re);
}

bool isTileVideoName(const QString& name) {
  static const QRegularExpression re = ci(R"(\.(mp4|mov|mkv|avi|webm|m4v|3gp)$)");
  return endsWithAny(name, re);
}

bool isTilePdfName(const QString& name) {
  static const QRegularExpression re = ci(R"(\.pdf$)");
  return endsWithAny(name, re);
}

TileKind tileKindFor(const QString& name, bool folder) {
  if (folder) return TileKind::Folder;
  if (isTileImageName(name)) return TileKind::Image;
  if (isTileVideoName(name) || isTilePdfName(name)) return TileKind::Thumbnail;
  return TileKind::Other;
}

QString tileKindName(TileKind kind) {
  switch (kind) {
    case TileKind::Folder:
      return QStringLiteral("folder");
    case TileKind::Image:
      return QStringLiteral("image");
    case TileKind::Thumbnail:
      return QStringLiteral("thumbnail");
    case TileKind::Other:
      break;
  }
  return QStringLiteral("other");
}

QString entryIconName(const QString& name, bool folder) {
  if (folder) return name == QString::fromUtf8(kTrashName) ? QStringLiteral("delete") : QStringLiteral("folder");
  struct Row {
    QRegularExpression re;
    const char* icon;
  };
  static const Row table[] = {
      {ci(R"(\.(jpg|jpeg|png|gif|webp|bmp|heic)$)"), "image"},
      {ci(R"(\.(mp4|mov|mkv|avi|webm)$)"), "videocam"},
      {ci(R"(\.(mp3|wav|flac|ogg|m4a)$)"), "musicNote"},
      {ci(R"(\.(pdf|doc|docx|txt|rtf|xls|xlsx|ppt|pptx)$)"), "note"},
      {ci(R"(\.(zip|rar|7z|tar|gz)$)"), "archive"},
  };
  for (const Row& row : table) {
    if (row.re.match(name).hasMatch()) return QString::fromLatin1(row.icon);
  }
  return QStringLiteral("file");
}

std::vector<SelectionMenuItem> entryMenuItems(bool inTrash, bool folder, bool shared) {
  if (inTrash) return {{"fbRestore", "restore"}, {"fbShowSize", "size"}, {"fbDeleteForever", "delforever"}};
  std::vector<SelectionMenuItem> items{{"fbOpenInSystem", "sysopen"}};
  if (folder && shared) {
    items.push_back({"fsLinkSettings", "share"});
    items.push_back({"fsLinkStopSharing", "unshare"});
  } else if (folder) {
    items.push_back({"fsLinkShareFolder", "share"});
  }
  items.push_back({"fbShowSize", "size"});
  items.push_back({"miscCopy", "copy"});
  items.push_back({"fbMoveTo", "move"});
  items.push_back({"premiumRename", "rename"});
  items.push_back({"commonDelete", "delete"});
  return items;
}

int movedIndex(int current, int key, int count, int columns) {
  if (count <= 0) return -1;
  columns = std::max(columns, 1);
  int step = 0;
  switch (key) {
    case Qt::Key_Left:
      step = -1;
      break;
    case Qt::Key_Right:
      step = 1;
      break;
    case Qt::Key_Up:
      step = -columns;
      break;
    case Qt::Key_Down:
      step = columns;
      break;
    case Qt::Key_Home:
      return 0;
    case Qt::Key_End:
      return count - 1;
    default:
      return -1;
  }
  if (columns == 1 && (key == Qt::Key_Left || key == Qt::Key_Right)) return -1;
  if (current < 0 || current >= count) return 0;
  const int next = current + step;
  // A move past either end stays on the entry (a last row shorter than
  // the others keeps Down on the current tile).
  if (next < 0 || next >= count) return current;
  return next;
}

}  // namespace ql
