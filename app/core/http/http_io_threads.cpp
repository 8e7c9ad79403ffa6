#include "app/core/http/http_io_threads.h"

#include "app/core/http/thread_post.h"

#include <QCoreApplication>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace ql {

namespace {

std::mutex poolMutex;                     // guards pool and stoppedWith
HttpIoThreads* pool = nullptr;            // made once, never destroyed
QCoreApplication* stoppedWith = nullptr;  // the application whose end stops the threads

void stopPool() {
  HttpIoThreads* p = nullptr;
  {
    std::lock_guard lock(poolMutex);
    p = pool;
    stoppedWith = nullptr;
  }
  if (p) p->shutDown();
}

}  // namespace

HttpIoThreads& HttpIoThreads::instance() {
  std::lock_guard lock(poolMutex);
  // Never destroyed: a stopped thread's objects stay with its QThread, and
  // the threads start again for another application object (tests).
  if (!pool) pool = new HttpIoThreads;
  // Threads must end before the application object: a QThread destroyed
  // while running aborts the process.
  if (QCoreApplication* app = QCoreApplication::instance(); app && stoppedWith != app) {
    stoppedWith = app;
    qAddPostRoutine(stopPool);
  }
  return *pool;
}

int HttpIoThreads::threadsFor(int cap) { return cap > 0 ? cap : std::max(1, QThread::idealThreadCount()); }

QObject* HttpIoThreads::thread(int i) {
  std::lock_guard lock(mutex_);
  while (static_cast<int>(workers_.size()) <= i) {
    auto w = std::make_unique<Worker>();
    w->thread.setObjectName(QStringLiteral("http-io-%1").arg(workers_.size()));
    w->anchor = makeThreadAnchor();
    w->anchor->moveToThread(&w->thread);
    // The thread's answers come back to this anchor, which outlives the
    // thread (a thread-local one would be freed with it).
    QObject::connect(
        &w->thread, &QThread::started, &w->thread, [a = w->anchor.get()] { setThreadAnchor(a); }, Qt::DirectConnection);
#if defined(__SANITIZE_THREAD__)
    // What the thread did is seen as done before its end is waited for
    // (QThread::wait waits under Qt's own lock).
    QObject::connect(
        &w->thread, &QThread::finished, &w->thread, [t = &w->thread] { __tsan_release(t); }, Qt::DirectConnection);
#endif
    workers_.push_back(std::move(w));
  }
  Worker& w = *workers_[static_cast<std::size_t>(i)];
  if (!w.thread.isRunning()) w.thread.start();
  return w.anchor.get();
}

void HttpIoThreads::shutDown() {
  std::lock_guard lock(mutex_);
  // What was posted before (the aborts of a server that stopped last) runs
  // first, so those connections end and delete themselves with the thread.
  for (auto& w : workers_) {
    if (w->thread.isRunning())
      QMetaObject::invokeMethod(
          w->anchor.get(), [] {}, Qt::BlockingQueuedConnection);
  }
  for (auto& w : workers_) w->thread.quit();
  for (auto& w : workers_) {
    w->thread.wait();
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&w->thread);
#endif
  }
}

HttpIoThreads::~HttpIoThreads() { shutDown(); }

}  // namespace ql
