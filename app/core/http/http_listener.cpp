#include "app/core/http/http_listener.h"

#include "app/core/http/http_io_threads.h"
#include "app/core/http/thread_post.h"

#include <algorithm>
#include <unistd.h>

namespace ql {

namespace {

// An accepted descriptor on its way to its thread: closed when the trip ends
// without a socket taking it (the thread stopped first).
struct Descriptor {
  qintptr fd = -1;
  explicit Descriptor(qintptr d) : fd(d) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(static_cast<int>(fd));
  }
  qintptr release() { return std::exchange(fd, -1); }
};

}  // namespace

HttpListener::HttpListener(HttpHandler handler, Options options, QObject* parent)
    : QTcpServer(parent), handler_(std::move(handler)), options_(options), registry_(std::make_shared<Registry>()) {}

HttpListener::~HttpListener() {
  close();
  abortAll();
}

void HttpListener::incomingConnection(qintptr descriptor) {
  const int threads = HttpIoThreads::threadsFor(options_.threads);
  QObject* target = HttpIoThreads::instance().thread(next_);
  next_ = (next_ + 1) % threads;
  auto fd = std::make_shared<Descriptor>(descriptor);
  postToThread(target, [target, fd, handler = handler_, registry = registry_, idleMs = options_.idleTimeoutMs] {
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(fd->fd)) {
      delete socket;
      return;
    }
    fd->release();
    // Not a child of anything: a connection whose handler waits on a
    // worker lives until that wait ends, even when the listener goes
    // first; it deletes itself.
    auto* conn = new HttpConnection(socket, handler);
    conn->setIdleTimeout(idleMs);
    bool stopped = false;
    {
      std::lock_guard lock(registry->mutex);
      registry->live.push_back(Live{conn, target});
      stopped = registry->stopped;
    }
    // Runs in the connection's destructor, on this thread.
    QObject::connect(conn, &QObject::destroyed, [registry, conn] {
      std::lock_guard lock(registry->mutex);
      auto& live = registry->live;
      live.erase(std::remove_if(live.begin(), live.end(), [conn](const Live& l) { return l.connection == conn; }),
                 live.end());
    });
    conn->start();
    if (stopped) conn->abort();
  });
}

void HttpListener::abortAll() {
  std::vector<Live> live;
  {
    std::lock_guard lock(registry_->mutex);
    registry_->stopped = true;
    live = registry_->live;
  }
  // Each abort runs on the connection's own thread, where it cannot be
  // deleted meanwhile: still in the registry there means still alive.
  for (const Live& l : live) {
    postToThread(l.thread, [registry = registry_, conn = l.connection] {
      bool alive = false;
      {
        std::lock_guard lock(registry->mutex);
        for (const Live& other : registry->live) alive = alive || other.connection == conn;
      }
      if (alive) conn->abort();
    });
  }
}

int HttpListener::openConnections() const {
  std::lock_guard lock(registry_->mutex);
  return static_cast<int>(registry_->live.size());
}

}  // namespace ql
