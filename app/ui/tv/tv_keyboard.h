#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

class QQuickWidget;

namespace ql {

// The keyboard page's component ("qrc:/Quillon/Tv/TvKeyboard.qml").
QUrl tvKeyboardUrl();

// Opens the on-screen keyboard over `view` with `initial` and completes
// with the typed text (Done), or nothing (Cancel, Escape, Back, the view
// going).
QCoro::Task<std::optional<QString>> showTvKeyboard(QQuickWidget* view, QString initial, bool secret, QString label);

}  // namespace ql
