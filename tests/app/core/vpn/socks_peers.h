#pragma once

// Loopback peers for the probe tests: real SOCKS5 servers (microsocks,
// dante) run as child processes on a free port, a tiny HTTP server answering
// the 204 check, plain listeners on chosen loopback addresses, and a scripted
// SOCKS server for the error paths. Everything listens on 127.0.0.0/8.

#include "tests/support/free_port.h"

#include <QByteArray>
#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ql::test {

inline bool acceptsConnections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A SOCKS server program on 127.0.0.1; `args` builds its command line for a
// port. Another test may take the chosen port first, so a start that dies
// is retried on a new port.
class SocksProcess {
 public:
  using ArgsFor = std::function<QStringList(std::uint16_t port)>;
  SocksProcess(QString program, ArgsFor argsFor) {
    for (int attempt = 0; attempt < 5 && !port_; ++attempt) {
      const auto port = static_cast<std::uint16_t>(freeLoopbackPort());
      process_ = std::make_unique<QProcess>();
      process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      process_->start(program, argsFor(port));
      if (!process_->waitForStarted(5000)) return;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < until && process_->state() == QProcess::Running) {
        if (acceptsConnections(port)) {
          port_ = port;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!port_) stop();
    }
  }
  ~SocksProcess() { stop(); }
  std::uint16_t port() const { return port_; }

 private:
  void stop() {
    if (!process_) return;
    // A terminated dante takes its forked children with it.
    process_->terminate();
    if (!process_->waitForFinished(3000)) {
      process_->kill();
      process_->waitForFinished(5000);
    }
    process_.reset();
  }
  std::unique_ptr<QProcess> process_;
  std::uint16_t port_ = 0;
};

inline std::unique_ptr<SocksProcess> startMicrosocks(const QString& user = {}, const QString& password = {}) {
  return std::make_unique<SocksProcess>("microsocks", [=](std::uint16_t port) {
    QStringList args{"-i", "127.0.0.1", "-p", QString::number(port)};
    if (!user.isEmpty()) args << "-u" << user << "-P" << password;
    return args;
  });
}

// dante in the foreground with a private configuration: no authentication,
// clients and destinations on loopback only.
class Dante {
 public:
  Dante() {
    process_ = std::make_unique<SocksProcess>("/usr/sbin/danted", [this](std::uint16_t port) {
      const QString conf = dir_.filePath(QString("danted-%1.conf").arg(port));
      QFile file(conf);
      file.open(QIODevice::WriteOnly);
      file.write(QString("logoutput: stderr\n"
                         "internal: 127.0.0.1 port = %1\n"
                         "external: 127.0.0.1\n"
                         "clientmethod: none\n"
                         "socksmethod: none\n"
                         "user.privileged: root\n"
                         "user.unprivileged: nobody\n"
                         "client pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n"
                         "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n")
                     .arg(port)
                     .toUtf8());
      file.close();
      return QStringList{"-f", conf, "-p", dir_.filePath(QString("danted-%1.pid").arg(port)), "-N", "1"};
    });
  }
  std::uint16_t port() const { return process_->port(); }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<SocksProcess> process_;
};

// Accepts connections on (address, port 0 or a given port) and runs
// `onClient` for each, on the test's event loop.
class Listener {
 public:
  using OnClient = std::function<void(QTcpSocket*)>;
  explicit Listener(const QString& address, std::uint16_t port = 0, OnClient onClient = {})
      : onClient_(std::move(onClient)) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
      while (QTcpSocket* client = server_.nextPendingConnection()) {
        ++accepted_;
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        if (onClient_) onClient_(client);
      }
    });
    server_.listen(QHostAddress(address), port);
  }
  bool ok() const { return server_.isListening(); }
  std::uint16_t port() const { return server_.serverPort(); }
  int accepted() const { return accepted_; }

 private:
  QTcpServer server_;
  OnClient onClient_;
  int accepted_ = 0;
};

// An HTTP server that answers every request with `statusLine` and closes.
inline std::unique_ptr<Listener> httpServer(const QByteArray& statusLine) {
  return std::make_unique<Listener>("127.0.0.1", 0, [statusLine](QTcpSocket* client) {
    auto seen = std::make_shared<QByteArray>();
    QObject::connect(client, &QTcpSocket::readyRead, client, [client, seen, statusLine] {
      seen->append(client->readAll());
      if (!seen->contains("\r\n\r\n")) return;
      client->write(statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      client->disconnectFromHost();
    });
  });
}

// A SOCKS server that follows a script: each step waits for a number of
// bytes from the client and then sends an answer, closes, or stays silent.
struct ScriptStep {
  enum Kind { Answer, Close, Silence };
  int expect = 0;
  Kind kind = Answer;
  QByteArray answer;
};

inline QByteArray raw(std::initializer_list<int> values) {
  QByteArray out;
  for (int v : values) out.append(static_cast<char>(v));
  return out;
}

class ScriptedSocks {
 public:
  explicit ScriptedSocks(std::vector<ScriptStep> script)
      : received_(std::make_shared<QByteArray>()),
        listener_("127.0.0.1", 0, [script, received = received_](QTcpSocket* client) {
          struct Run {
            QByteArray seen;
            std::size_t step = 0;
          };
          auto run = std::make_shared<Run>();
          auto advance = [client, run, script, received] {
            const QByteArray chunk = client->readAll();
            received->append(chunk);
            run->seen.append(chunk);
            while (run->step < script.size() && run->seen.size() >= script[run->step].expect) {
              const ScriptStep& s = script[run->step];
              run->seen.remove(0, s.expect);
              ++run->step;
              if (s.kind == ScriptStep::Close) {
                client->disconnectFromHost();
                return;
              }
              if (s.kind == ScriptStep::Silence) return;
              client->write(s.answer);
            }
          };
          QObject::connect(client, &QTcpSocket::readyRead, client, advance);
          advance();
        }) {}
  std::uint16_t port() const { return listener_.port(); }
  int accepted() const { return listener_.accepted(); }
  // Everything clients sent, all connections in order.
  const QByteArray& received() const { return *received_; }

 private:
  std::shared_ptr<QByteArray> received_;
  Listener listener_;
};

}  // namespace ql::test
