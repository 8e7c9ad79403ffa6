#pragma once

#include "app/ui/kit/selection_machine.h"

#include <QString>

#include <vector>

namespace ql {

// What a tile's face shows: a folder, the picture itself, a rendered
// thumbnail (videos and PDFs), or the kind icon alone.
enum class TileKind { Folder, Image, Thumbnail, Other };

// Names are tested case-insensitively at their end.
bool isTileImageName(const QString& name);
bool isTileVideoName(const QString& name);
bool isTilePdfName(const QString& name);
TileKind tileKindFor(const QString& name, bool folder);
// "folder", "image", "thumbnail" or "other" (what QML reads).
QString tileKindName(TileKind kind);

// The kit icon of an entry: the trash can for the trash folder, a folder
// otherwise; for files the first matching kind (picture, film, music,
// document, archive), else the plain file.
QString entryIconName(const QString& name, bool folder);

// The per-entry menu, in order: inside the trash restore, size and delete
// for good; elsewhere open in the system, the share-link items of a folder
// (settings and stop when it has a link, share when it has none), size,
// copy, move, rename and delete.
std::vector<SelectionMenuItem> entryMenuItems(bool inTrash, bool folder, bool shared);

// Where an arrow key moves the current entry in a listing of `count`
// entries laid out in `columns` columns (1 for rows); Home and End go to
// the ends. Stays inside the listing; -1 for a key that does not move, or
// an empty listing. From no current entry (-1) any move key picks the first.
int movedIndex(int current, int key, int count, int columns);

}  // namespace ql
