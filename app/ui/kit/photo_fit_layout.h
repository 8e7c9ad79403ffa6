#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace ql {

// photoLayout and the fit names for QML (ZoomablePhoto).
class PhotoFitLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // {valid, width, height, fits} of a `imageWidth` × `imageHeight` picture
  // in a `boxWidth` × `boxHeight` view with the fit named `fit`; valid is
  // false when the box is not a usable size.
  Q_INVOKABLE QVariantMap layout(double imageWidth, double imageHeight, double boxWidth, double boxHeight,
                                 const QString& fit) const;
  // The stored name read as a mode's name ("zoom" reads as "fit").
  Q_INVOKABLE QString normalized(const QString& name) const;
};

}  // namespace ql
