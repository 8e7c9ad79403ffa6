#include "app/core/http/http_io_threads.h"

#include <QCoreApplication>

namespace ql {

namespace {

std::mutex poolMutex;                 // guards pool
std::unique_ptr<HttpIoThreads> pool;  // the running application's

void dropPool() {
  std::unique_ptr<HttpIoThreads> gone;
  {
    std::lock_guard lock(poolMutex);
    gone = std::move(pool);
  }
  if (gone) gone->shutDown();
}

}  // namespace

HttpIoThreads& HttpIoThreads::instance() {
  std::lock_guard lock(poolMutex);
  if (!pool) {
    pool = std::make_unique<HttpIoThreads>();
    // Threads must end before the application object: a QThread destroyed
    // while running aborts the process.
    if (QCoreApplication::instance()) qAddPostRoutine(dropPool);
  }
  return *pool;
}

int HttpIoThreads::threadsFor(int cap) { return cap > 0 ? cap : std::max(1, QThread::idealThreadCount()); }

QObject* HttpIoThreads::thread(int i) {
  std::lock_guard lock(mutex_);
  while (static_cast<int>(workers_.size()) <= i) {
    auto w = std::make_unique<Worker>();
    w->thread.setObjectName(QStringLiteral("http-io-%1").arg(workers_.size()));
    w->anchor = std::make_unique<QObject>();
    w->anchor->moveToThread(&w->thread);
    w->thread.start();
    workers_.push_back(std::move(w));
  }
  return workers_[static_cast<std::size_t>(i)]->anchor.get();
}

void HttpIoThreads::shutDown() {
  std::vector<std::unique_ptr<Worker>> workers;
  {
    std::lock_guard lock(mutex_);
    workers.swap(workers_);
  }
  // What was posted before (the aborts of a server that stopped last) runs
  // first, so those connections end and delete themselves with the thread.
  for (auto& w : workers)
    QMetaObject::invokeMethod(
        w->anchor.get(), [] {}, Qt::BlockingQueuedConnection);
  for (auto& w : workers) w->thread.quit();
  for (auto& w : workers) {
    w->thread.wait();
    // The thread has ended: its objects may go from here.
    w->anchor.reset();
  }
}

HttpIoThreads::~HttpIoThreads() { shutDown(); }

}  // namespace ql
