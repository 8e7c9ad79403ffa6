/*
 * Reduces a requested look to a key of what changes the picture, and paints only when that key is
 * new. Shield and cloud share one map, kept apart by the key's first field.
 */
#include "host/tray/tray_icon_cache.h"

#include <QPixmap>

namespace ql::host {
namespace {

// Only the last digit is drawn: badges 2 and 12 are one image.
int digitOf(int badge) { return badge > 0 ? badge % 10 : -1; }
// The badge number that draws this digit.
int badgeOf(int digit) { return digit < 0 ? 0 : (digit == 0 ? 10 : digit); }

}  // namespace

const TrayIconImage& TrayIconCache::vpn(const VpnTrayLook& look) {
  return get({false, look.color.r, look.color.g, look.color.b, false, 0, digitOf(look.badge)});
}

const TrayIconImage& TrayIconCache::folder(const FolderTrayLook& look) {
  // C++ keeps the sign in a remainder, hence the second step: -30 becomes 330, and 390 becomes 30.
  // Without the symbol the angle is dropped, so equal clouds share one entry.
  const int angle = look.syncSymbol ? ((look.angle % 360) + 360) % 360 : 0;
  return get({true, look.color.r, look.color.g, look.color.b, look.syncSymbol, angle, digitOf(look.badge)});
}

const TrayIconImage& TrayIconCache::get(const Key& key) {
  if (auto it = images_.find(key); it != images_.end()) return it->second;
  const auto& [folder, r, g, b, sync, angle, digit] = key;
  const TrayColor color{r, g, b};
  TrayIconImage entry;
  entry.image =
      folder ? DrawFolderTrayIcon(color, sync, angle, badgeOf(digit)) : DrawVpnTrayIcon(color, badgeOf(digit));
  entry.icon = QIcon(QPixmap::fromImage(entry.image));
  ++painted_;
  // Map entries do not move on insertion, so references handed out earlier stay valid.
  return images_.emplace(key, std::move(entry)).first->second;
}

}  // namespace ql::host
