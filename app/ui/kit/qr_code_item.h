#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace ql {

// The modules of one QR code, `size` by `size`, row by row (true: dark).
struct QrMatrix {
  int size = 0;
  std::vector<bool> dark;

  bool empty() const { return size == 0; }
  bool at(int x, int y) const { return dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + x]; }
};

// `text` as a QR code of its UTF-8 bytes: the smallest version that holds
// it, error correction level L. Empty when there is nothing to encode or
// the text is too long for any version.
QrMatrix encodeQr(const QString& text);

// A QR code drawn in an item: black square modules on white, each module a
// whole number of pixels (so a scanner sees sharp edges), centred, the rest
// of the item white. Nothing but white while the text is empty or too long.
// QrCode in QML (Quillon.Ui):
//   QrCode { width: 220; height: 220; text: "quilvpn://login?u=anna" }
class QrCodeItem : public QQuickPaintedItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(QrCode)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  // Modules per side; 0 while nothing is drawn.
  Q_PROPERTY(int modules READ modules NOTIFY textChanged)
 public:
  explicit QrCodeItem(QQuickItem* parent = nullptr);
  QString text() const { return text_; }
  void setText(const QString& text);
  int modules() const { return matrix_.size; }
  void paint(QPainter* painter) override;

 signals:
  void textChanged();

 private:
  QString text_;
  QrMatrix matrix_;
};

}  // namespace ql
