#include "app/ui/kit/photo_fit_layout.h"

#include "app/ui/kit/zoom_geometry.h"

namespace ql {

QVariantMap PhotoFitLayout::layout(double imageWidth, double imageHeight, double boxWidth, double boxHeight,
                                   const QString& fit) const {
  const auto out =
      photoLayout(QSizeF(imageWidth, imageHeight), QSizeF(boxWidth, boxHeight), photoFitFromName(fit.toStdString()));
  if (!out) return {{QStringLiteral("valid"), false}};
  return {{QStringLiteral("valid"), true},
          {QStringLiteral("width"), out->size.width()},
          {QStringLiteral("height"), out->size.height()},
          {QStringLiteral("fits"), out->fits}};
}

QString PhotoFitLayout::normalized(const QString& name) const {
  const std::string_view mode = photoFitName(photoFitFromName(name.toStdString()));
  return QString::fromUtf8(mode.data(), qsizetype(mode.size()));
}

}  // namespace ql
