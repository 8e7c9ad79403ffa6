#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace ql {

// The shell's outlined icons, drawn on a 24-unit grid scaled to the item:
// "premium" (award badge), "home", "folder" (shared folder), "cloud",
// "sliders", "server", "settings" (gear), and "app", the product's shield
// in its own colours. ShellIcon in QML (Quillon.Shell.Items).
class ShellIcon : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
 public:
  explicit ShellIcon(QQuickItem* parent = nullptr);
  QString name() const { return name_; }
  void setName(const QString& name);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  void paint(QPainter* painter) override;
  // Whether `name` is one of the icons drawn.
  static bool known(const QString& name);

 signals:
  void nameChanged();
  void colorChanged();

 private:
  QString name_;
  QColor color_{Qt::black};
};

// Registers GreenBackground and ShellIcon as the QML module
// "Quillon.Shell.Items" 1.0; every engine that loads the shell needs it
// (idempotent).
void registerShellItems();

}  // namespace ql
