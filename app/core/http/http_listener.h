#pragma once

// A TCP listener that serves each accepted connection on one of the HTTP I/O
// threads (`HttpIoThreads`), spread round-robin: the socket descriptor moves
// to the thread, where its `HttpConnection` is made and runs, handler
// included. The listener itself stays on the thread that made it.

#include "app/core/http/http_connection.h"

#include <QTcpServer>

#include <memory>
#include <mutex>
#include <vector>

namespace ql {

class HttpListener : public QTcpServer {
  Q_OBJECT
 public:
  struct Options {
    int idleTimeoutMs = HttpConnection::kIdleTimeoutMs;
    // I/O threads to spread over; 0: one per core.
    int threads = 0;
  };

  // `handler` runs on the I/O threads, one copy per connection: whatever it
  // reaches must be safe to use from there.
  HttpListener(HttpHandler handler, Options options, QObject* parent = nullptr);
  // Closes and cuts every connection it accepted.
  ~HttpListener() override;

  // Cuts every connection at once (each on its own thread); connections
  // accepted but not yet started are cut as they start.
  void abortAll();
  // Connections accepted that have not been deleted yet.
  int openConnections() const;

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  // Shared with the connections, which may outlive the listener.
  struct Live {
    HttpConnection* connection;
    QObject* thread;  // the anchor of the I/O thread it lives on
  };
  struct Registry {
    std::mutex mutex;  // guards live and stopped: the listener's thread and every I/O thread use them
    std::vector<Live> live;
    bool stopped = false;
  };

  HttpHandler handler_;
  Options options_;
  std::shared_ptr<Registry> registry_;
  int next_ = 0;  // the listener's thread only
};

}  // namespace ql
