#include "app/core/http/thread_post.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace ql {

namespace {

// The event that carries the function; its address marks the hand-over.
class PostedWork : public QEvent {
 public:
  static QEvent::Type type() {
    static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
  }
  explicit PostedWork(std::function<void()> work) : QEvent(type()), work_(std::move(work)) {}
  void run() {
    auto work = std::move(work_);
    work();
  }

 private:
  std::function<void()> work_;
};

// The receiver of posted work on each thread.
class Anchor : public QObject {
 public:
  bool event(QEvent* e) override {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(e);  // before the event is looked at: the poster made it
#endif
    if (e->type() != PostedWork::type()) return QObject::event(e);
    static_cast<PostedWork*>(e)->run();
    return true;
  }
};

// The anchor the calling thread was given (setThreadAnchor), if any.
thread_local QObject* givenAnchor = nullptr;

}  // namespace

QObject* threadAnchor() {
  if (givenAnchor) return givenAnchor;
  thread_local std::unique_ptr<Anchor> anchor = std::make_unique<Anchor>();
  return anchor.get();
}

void setThreadAnchor(QObject* anchor) { givenAnchor = anchor; }

std::unique_ptr<QObject> makeThreadAnchor() { return std::make_unique<Anchor>(); }

void postToThread(QObject* anchor, std::function<void()> work) {
  auto* e = new PostedWork(std::move(work));
#if defined(__SANITIZE_THREAD__)
  __tsan_release(e);
#endif
  QCoreApplication::postEvent(anchor, e);
}

}  // namespace ql
