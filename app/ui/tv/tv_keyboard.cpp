#include "app/ui/tv/tv_keyboard.h"

#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/tv/tv_focus.h"

#include <QVariantMap>

namespace ql {

QUrl tvKeyboardUrl() { return QUrl(QStringLiteral("qrc:/Quillon/Tv/TvKeyboard.qml")); }

QCoro::Task<std::optional<QString>> showTvKeyboard(QQuickWidget* view, QString initial, bool secret, QString label) {
  QVariantMap properties;
  properties.insert(QStringLiteral("label"), label);
  properties.insert(QStringLiteral("initialText"), initial);
  properties.insert(QStringLiteral("secret"), secret);
  const std::optional<QVariant> answer = co_await askDialog(view, tvKeyboardUrl(), properties);
  if (!answer) co_return std::nullopt;
  const QString text = answer->toString();
  co_return text;
}

}  // namespace ql
