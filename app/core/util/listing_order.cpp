/*
 * Compares two listing entries by kind first and falls back to their lower-case names only when
 * kind leaves a tie.
 */
#include "app/core/util/listing_order.h"

namespace ql {

std::optional<bool> listedBeforeByKind(const ListedName& a, const ListedName& b) {
  const bool aTrash = a.name == kTrashName;
  const bool bTrash = b.name == kTrashName;
  if (aTrash != bTrash) return bTrash;
  if (a.folder != b.folder) return a.folder;
  return std::nullopt;
}

bool listedBefore(const ListedName& a, const ListedName& b) {
  if (const auto byKind = listedBeforeByKind(a, b)) return *byKind;
  // Both lowerName pointers must be set by now; the kind rules never read them.
  return *a.lowerName < *b.lowerName;
}

}  // namespace ql
