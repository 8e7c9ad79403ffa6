#include "app/ui/kit/awaited_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>

#include <coroutine>
#include <memory>
#include <utility>

namespace ql {
namespace {

struct AnswerState {
  std::optional<QVariant> value;
  bool done = false;
  std::coroutine_handle<> waiter;
};

void finish(const std::shared_ptr<AnswerState>& state, std::optional<QVariant> value) {
  if (state->done) return;
  state->done = true;
  state->value = std::move(value);
  if (!state->waiter) return;  // not suspended yet: await_ready sees it
  // Posted to the application object, which outlives every view: the
  // resume always comes, from the event loop.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [state] {
        if (auto handle = std::exchange(state->waiter, {})) handle.resume();
      },
      Qt::QueuedConnection);
}

// Raw pointers into the state the frame holds: GCC 12 may copy a
// temporary's members bitwise around a coroutine's suspension, which would
// leave a shared_ptr's count wrong.
struct AnswerAwaiter {
  AnswerState* state;
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
  std::optional<QVariant> await_resume() const { return state->value; }
};

// Forgets the waiting frame when the frame goes, so a resume already posted
// finds nobody to resume.
class FrameGuard {
 public:
  explicit FrameGuard(AnswerState* state) : state_(state) {}
  ~FrameGuard() { state_->waiter = {}; }

 private:
  AnswerState* state_;
};

}  // namespace

// Receives the dialog's signals (its QML signal `answered(var)` has no
// C++ type to connect a function to).
class AnswerReceiver : public QObject {
  Q_OBJECT
 public:
  explicit AnswerReceiver(std::shared_ptr<AnswerState> state) : state_(std::move(state)) {}
 public slots:
  void onAnswered(const QVariant& value) { finish(state_, value.isValid() ? std::optional(value) : std::nullopt); }
  void onEnded() { finish(state_, std::nullopt); }

 private:
  std::shared_ptr<AnswerState> state_;
};

QUrl kitComponentUrl(const QString& name) { return QUrl(QStringLiteral("qrc:/Quillon/Ui/%1.qml").arg(name)); }

QCoro::Task<std::optional<QVariant>> awaitAnswer(QObject* dialog) {
  auto state = std::make_shared<AnswerState>();
  FrameGuard guard(state.get());
  if (dialog == nullptr) co_return std::nullopt;
  AnswerReceiver receiver(state);
  const QMetaObject* meta = dialog->metaObject();
  const int answered = meta->indexOfSignal("answered(QVariant)");
  const int closed = meta->indexOfSignal("closed()");
  const QMetaObject* own = receiver.metaObject();
  if (answered >= 0) {
    QObject::connect(dialog, meta->method(answered), &receiver, own->method(own->indexOfSlot("onAnswered(QVariant)")));
  }
  if (closed >= 0)
    QObject::connect(dialog, meta->method(closed), &receiver, own->method(own->indexOfSlot("onEnded()")));
  QObject::connect(dialog, &QObject::destroyed, &receiver, &AnswerReceiver::onEnded);
  std::optional<QVariant> answer = co_await AnswerAwaiter{state.get()};
  co_return answer;
}

namespace {

// Makes `component` in `engine` and `context` with `properties`, owned by
// `owner` and shown over `visualParent`, and opens it; null (the errors in
// the engine's warnings) when it cannot be made.
QObject* openDialog(QQmlEngine* engine, QQmlContext* context, QObject* owner, QQuickItem* visualParent,
                    const QUrl& component, const QVariantMap& properties) {
  // Not kept across the wait: the engine may go with the view meanwhile.
  QQmlComponent maker(engine, component);
  QObject* made = maker.isReady() ? maker.createWithInitialProperties(properties, context) : nullptr;
  if (made == nullptr) {
    emit engine->warnings(maker.errors());
    return nullptr;
  }
  QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
  made->setParent(owner);
  // A popup's window comes from its parent item.
  made->setProperty("parent", QVariant::fromValue(visualParent));
  QMetaObject::invokeMethod(made, "open");
  return made;
}

QCoro::Task<std::optional<QVariant>> answerAndDelete(QObject* made) {
  QPointer<QObject> dialog(made);
  std::optional<QVariant> answer = co_await awaitAnswer(made);
  if (dialog) dialog->deleteLater();
  co_return answer;
}

}  // namespace

QObject* openDialog(QQuickWidget* view, const QUrl& component, const QVariantMap& properties) {
  if (view == nullptr || view->rootObject() == nullptr) return nullptr;
  // Shown over the root item.
  return openDialog(view->engine(), view->rootContext(), view->rootObject(), view->rootObject(), component, properties);
}

QCoro::Task<std::optional<QVariant>> askDialog(QQuickWidget* view, QUrl component, QVariantMap properties) {
  QObject* made = openDialog(view, component, properties);
  if (made == nullptr) co_return std::nullopt;
  std::optional<QVariant> answer = co_await answerAndDelete(made);
  co_return answer;
}

QCoro::Task<std::optional<QVariant>> askDialog(QQuickItem* page, QUrl component, QVariantMap properties) {
  QQmlContext* context = page != nullptr ? qmlContext(page) : nullptr;
  if (context == nullptr || context->engine() == nullptr) co_return std::nullopt;
  QQuickItem* over = page->window() != nullptr ? page->window()->contentItem() : page;
  QObject* made = openDialog(context->engine(), context, page, over, component, properties);
  if (made == nullptr) co_return std::nullopt;
  std::optional<QVariant> answer = co_await answerAndDelete(made);
  co_return answer;
}

QCoro::Task<void> showQrDialog(QQuickItem* page, QString data, QString hint, QString title) {
  QVariantMap p;
  p.insert(QStringLiteral("payload"), data);
  p.insert(QStringLiteral("hint"), hint);
  p.insert(QStringLiteral("title"), title);
  co_await askDialog(page, kitComponentUrl(QStringLiteral("QrDialog")), p);
}

QQuickWidget* viewOf(const QQuickItem* item) {
  QQuickWindow* window = item != nullptr ? item->window() : nullptr;
  if (window == nullptr) return nullptr;
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* view = qobject_cast<QQuickWidget*>(widget);
    if (view != nullptr && view->quickWindow() == window) return view;
  }
  return nullptr;
}

}  // namespace ql

#include "awaited_dialog.moc"
