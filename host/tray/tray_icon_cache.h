#pragma once
// Painted tray icons, kept: a state, badge and spinner frame is painted once
// and reused, so the spinner's ticks (twelve frames per turn) only pick an
// image. The set is small and bounded (a handful of colours, ten digits,
// twelve angles), so nothing is ever evicted.

#include "host/tray/tray_icon_painter.h"

#include <QIcon>

#include <map>
#include <tuple>

namespace ql::host {

struct TrayIconImage {
  QImage image;
  QIcon icon;
};

class TrayIconCache {
 public:
  const TrayIconImage& vpn(const VpnTrayLook& look);
  const TrayIconImage& folder(const FolderTrayLook& look);
  // How many images were painted so far.
  int painted() const { return painted_; }

 private:
  // (folder, r, g, b, sync symbol, angle, badge digit or -1)
  using Key = std::tuple<bool, int, int, int, bool, int, int>;
  const TrayIconImage& get(const Key& key);
  std::map<Key, TrayIconImage> images_;
  int painted_ = 0;
};

}  // namespace ql::host
