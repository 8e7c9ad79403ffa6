#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace ql {

// The trash folder at the top of a shared root.
inline constexpr char kTrashName[] = "Корзина";

// One entry as the listing order sees it: its name, that name in lower case
// (computed once per entry by the caller) and whether it is a folder.
struct ListedName {
  std::string_view name;
  const QString* lowerName = nullptr;
  bool folder = false;
};

// The order of the entries of every listing of a shared folder (the local
// browser and the web listing): an entry named like the trash after every
// other, in any folder and whether a file or a folder; then folders before
// everything else. None when these rules leave the two entries equal, for
// the caller's own key (the web listing's size or time).
std::optional<bool> listedBeforeByKind(const ListedName& a, const ListedName& b);

// The whole order of the browsers: the rules above, then the lower-case
// names code unit by code unit. Names equal in lower case compare equal.
bool listedBefore(const ListedName& a, const ListedName& b);

}  // namespace ql
