// What a tile or row shows for a name, the entry menu's table and where the
// arrow keys move the current entry.
#include "app/features/folder_browser/folder_tiles.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(FolderTiles, KindAndIconByName) {
  struct Case {
    const char* name;
    bool folder;
    TileKind kind;
    const char* icon;
  };
  const Case cases[] = {
      {"photo.JPG", false, TileKind::Image, "image"},
      {"scan.heic", false, TileKind::Image, "image"},
      // Videos and PDFs take a rendered thumbnail; m4v is a video the icon
      // table does not know.
      {"movie.M4V", false, TileKind::Thumbnail, "file"},
      {"clip.3gp", false, TileKind::Thumbnail, "file"},
      {"clip.webm", false, TileKind::Thumbnail, "videocam"},
      {"report.PDF", false, TileKind::Thumbnail, "note"},
      {"song.FLAC", false, TileKind::Other, "musicNote"},
      {"notes.txt", false, TileKind::Other, "note"},
      {"backup.tar.gz", false, TileKind::Other, "archive"},
      {"README", false, TileKind::Other, "file"},
      // Matched at the end only.
      {"jpg.notes", false, TileKind::Other, "file"},
      {"photo.jpg.part", false, TileKind::Other, "file"},
      {"Корзина", true, TileKind::Folder, "delete"},
      {"корзина", true, TileKind::Folder, "folder"},  // the trash's name is exact
      {"Photos.jpg", true, TileKind::Folder, "folder"},
  };
  for (const Case& c : cases) {
    const QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(tileKindFor(name, c.folder), c.kind) << c.name;
    EXPECT_EQ(entryIconName(name, c.folder), QString::fromLatin1(c.icon)) << c.name;
  }
}

TEST(FolderTiles, EntryMenuTable) {
  struct Case {
    bool inTrash, folder, shared;
    QStringList values;
  };
  const Case cases[] = {
      {true, false, false, {"restore", "size", "delforever"}},
      {true, true, true, {"restore", "size", "delforever"}},
      {false, false, false, {"sysopen", "size", "copy", "move", "rename", "delete"}},
      // A file never has a link of its own.
      {false, false, true, {"sysopen", "size", "copy", "move", "rename", "delete"}},
      {false, true, false, {"sysopen", "share", "size", "copy", "move", "rename", "delete"}},
      {false, true, true, {"sysopen", "share", "unshare", "size", "copy", "move", "rename", "delete"}},
  };
  for (const Case& c : cases) {
    QStringList values;
    for (const auto& item : entryMenuItems(c.inTrash, c.folder, c.shared)) values << QString::fromLatin1(item.value);
    EXPECT_EQ(values, c.values) << c.inTrash << c.folder << c.shared;
  }
}

TEST(FolderTiles, ArrowKeysMoveTheCurrentEntry) {
  struct Case {
    int current, key, count, columns, expected;
  };
  const Case cases[] = {
      // Rows: up and down, stopping at the ends; left and right are not moves.
      {0, Qt::Key_Down, 3, 1, 1},
      {2, Qt::Key_Down, 3, 1, 2},
      {0, Qt::Key_Up, 3, 1, 0},
      {1, Qt::Key_Left, 3, 1, -1},
      // A grid of 4 columns over 10 tiles: down a row, not past the last.
      {1, Qt::Key_Down, 10, 4, 5},
      {7, Qt::Key_Down, 10, 4, 7},
      {5, Qt::Key_Up, 10, 4, 1},
      {4, Qt::Key_Left, 10, 4, 3},
      {9, Qt::Key_Right, 10, 4, 9},
      {3, Qt::Key_End, 10, 4, 9},
      {7, Qt::Key_Home, 10, 4, 0},
      // No current entry yet: any move starts at the first.
      {-1, Qt::Key_Down, 10, 4, 0},
      {-1, Qt::Key_Up, 10, 4, 0},
      // A listing that shrank under the current entry.
      {12, Qt::Key_Up, 10, 4, 0},
      {0, Qt::Key_A, 10, 4, -1},
      {0, Qt::Key_Down, 0, 4, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(movedIndex(c.current, c.key, c.count, c.columns), c.expected)
        << c.current << " key " << c.key << " of " << c.count << " in " << c.columns;
  }
}

}  // namespace
}  // namespace ql
