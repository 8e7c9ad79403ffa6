#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace ql {

// An icon drawn by name on a 24-unit grid, centred and scaled to the item,
// in one colour. A set of icons subclasses it and draws in grid units
// (`drawGrid`); the name and colour properties, the scaling and the
// repaint on a change are here once.
class GridIcon : public QQuickPaintedItem {
  Q_OBJECT
  // Known to QML (and qmllint) as the base of the painted sets, never made.
  QML_ANONYMOUS
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
 public:
  explicit GridIcon(QQuickItem* parent = nullptr);
  QString name() const { return name_; }
  void setName(const QString& name);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  void paint(QPainter* painter) final;

 signals:
  void nameChanged();
  void colorChanged();

 protected:
  // Draws `name()` with the painter already in grid units and antialiased;
  // an unknown name draws nothing.
  virtual void drawGrid(QPainter& painter) = 0;

 private:
  QString name_;
  QColor color_{Qt::black};
};

}  // namespace ql
