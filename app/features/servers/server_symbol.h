#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace ql {

// The server screens' symbols, drawn on a 24-unit grid scaled to the item in
// one colour: the protocols ("shield" WireGuard, "bolt" VLESS, "hub" VMess,
// "shieldOutline" Trojan, "key" Shadowsocks, "rocket" Hysteria2, "flash"
// TUIC), "house" (own server), "verified" (preset), "play", "more",
// "plus", "bin", "lock", "file", "server", "indent", "back", "dropDown".
// ServerSymbol in QML (Quillon.Servers.Items).
class ServerSymbol : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
 public:
  explicit ServerSymbol(QQuickItem* parent = nullptr);
  QString name() const { return name_; }
  void setName(const QString& name);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  void paint(QPainter* painter) override;
  static bool known(const QString& name);

 signals:
  void nameChanged();
  void colorChanged();

 private:
  QString name_;
  QColor color_{Qt::black};
};

// Registers ServerSymbol as "Quillon.Servers.Items" 1.0; every engine that
// shows a server screen needs it (idempotent).
void registerServerItems();

}  // namespace ql
