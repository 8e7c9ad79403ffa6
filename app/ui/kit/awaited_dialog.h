#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class QQuickItem;
class QQuickWidget;

namespace ql {

// A component of the kit ("ModalDialog", "BottomSheet", ...) by name.
QUrl kitComponentUrl(const QString& name);

// The one way a coroutine waits for a dialog or sheet of the kit: no nested
// event loop. The dialog answers through its `answered(value)` signal; the
// wait ends with no answer when it closes without one or is destroyed (its
// view going takes it along). The coroutine is resumed by a call posted to
// the event loop, never from inside the dialog's own signal (where the
// awaiting frame could end and the signal fire again into it), and a frame
// that is gone is never resumed.
QCoro::Task<std::optional<QVariant>> awaitAnswer(QObject* dialog);

// Makes `component` in `view`'s engine with `properties`, owned by the
// view's root item and shown over it, and opens it. Null when the view has
// no root item or the component cannot be made (its errors go to the
// engine's warnings). For a dialog the caller closes itself (a progress
// dialog); a question is awaited with askDialog.
QObject* openDialog(QQuickWidget* view, const QUrl& component, const QVariantMap& properties);

// Makes `component` in `view`'s engine with `properties`, owned by the
// view's root item, opens it and awaits its answer; the dialog is deleted
// afterwards. No answer when the view has no root item or the component
// cannot be made (its errors go to the engine's warnings, hence the log).
QCoro::Task<std::optional<QVariant>> askDialog(QQuickWidget* view, QUrl component, QVariantMap properties);

// The same from inside a page: the dialog is made in the page's engine and
// context (so it sees what the page sees), owned by `page` (it
// goes with the page, which ends the wait with no answer) and shown over
// the page's whole window. No answer when `page` is null or not made by an
// engine, or when the component cannot be made.
QCoro::Task<std::optional<QVariant>> askDialog(QQuickItem* page, QUrl component, QVariantMap properties);

// The view (QQuickWidget) that shows `item`, for the helpers that open
// their dialogs over a whole view; null when no view of this process shows
// it (the item is not in a scene, or its window is not a QQuickWidget's).
QQuickWidget* viewOf(const QQuickItem* item);

// The kit's QR dialog over `page`: `data` as a QR code under `title` and
// `hint`, closed by its one button (or Escape, or a press outside).
// Completes when it is closed.
QCoro::Task<void> showQrDialog(QQuickItem* page, QString data, QString hint, QString title);

}  // namespace ql
