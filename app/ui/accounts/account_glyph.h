#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace ql {

// The account switcher's icons, drawn on a 24-unit grid scaled to the item:
// "person" (filled), "personOutline", "checkCircle" (filled, with a check),
// "personAdd" and "delete" (a bin). AccountGlyph in QML
// (Quillon.Accounts.Items).
class AccountGlyph : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
 public:
  explicit AccountGlyph(QQuickItem* parent = nullptr);
  QString name() const { return name_; }
  void setName(const QString& name);
  QColor color() const { return color_; }
  void setColor(const QColor& color);
  void paint(QPainter* painter) override;

 signals:
  void nameChanged();
  void colorChanged();

 private:
  QString name_;
  QColor color_{Qt::black};
};

// Registers AccountGlyph as the QML module "Quillon.Accounts.Items" 1.0;
// every engine that loads the account switcher needs it (idempotent).
void registerAccountItems();

}  // namespace ql
