#pragma once

#include "app/ui/kit/grid_icon.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ql {

// The server screens' symbols, drawn on a 24-unit grid scaled to the item in
// one colour: the protocols ("shield" WireGuard, "bolt" VLESS, "hub" VMess,
// "shieldOutline" Trojan, "key" Shadowsocks, "rocket" Hysteria2, "flash"
// TUIC), "house" (own server), "verified" (preset), "play", "more",
// "plus", "bin", "lock", "file", "server", "indent", "back", "dropDown".
// ServerSymbol in QML (Quillon.Servers).
// The base's `ql::` is spelled out: Qt 6.4's QML type registrar matches it
// by the name as written, and the QML tools then know the icon's properties.
class ServerSymbol : public ql::GridIcon {
  Q_OBJECT
  QML_ELEMENT
 public:
  using GridIcon::GridIcon;
  static bool known(const QString& name);

 protected:
  void drawGrid(QPainter& painter) override;
};

}  // namespace ql
