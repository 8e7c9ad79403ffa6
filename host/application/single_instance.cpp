#include "host/application/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

namespace ql::host {
namespace {

constexpr int kConnectWaitMs = 2000;
constexpr char kActivate[] = "activate\n";
constexpr char kOpen[] = "open ";
// A line of the protocol: "open ", the link and its line feed.
constexpr qint64 kMaxLine = SingleInstance::kMaxLinkBytes + 6;

bool sendableLink(const std::string& link) {
  return !link.empty() && link.size() <= static_cast<std::size_t>(SingleInstance::kMaxLinkBytes) &&
         link.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() { server_.close(); }

QString SingleInstance::socketPath() {
  QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime + "/quilvpn-host.sock";
  // Without a runtime folder: a folder of our own in the shared temporary
  // folder, private to the user.
  const QString dir = QDir::tempPath() + QString("/quilvpn-host-%1").arg(::getuid());
  const QByteArray d = dir.toLocal8Bit();
  ::mkdir(d.constData(), 0700);
  return dir + "/instance.sock";
}

bool SingleInstance::acquire() {
  const QString path = socketPath();
  const QByteArray dir = QFileInfo(path).absolutePath().toLocal8Bit();
  struct stat st {};
  if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0) {
    // Another account could answer there in our place: run without the
    // single-instance guard rather than trust it.
    return true;
  }
  // No socket options: with them Qt binds elsewhere and renames the socket
  // over an existing one, which would take the name from a running host.
  if (server_.listen(path)) return true;
  // Only a name in use means another host may run; any other failure (the
  // socket cannot be made there at all) leaves the host unguarded rather than
  // not starting it.
  if (server_.serverError() != QAbstractSocket::AddressInUseError) return true;
  // Someone answers there: that host runs. Nobody: a dead host's socket.
  QLocalSocket probe;
  probe.connectToServer(path);
  if (probe.waitForConnected(kConnectWaitMs)) return false;
  QLocalServer::removeServer(path);
  if (server_.listen(path)) return true;
  // Taken again in between: a host that started at the same moment has it.
  return server_.serverError() != QAbstractSocket::AddressInUseError;
}

void SingleInstance::release() {
  const QString name = server_.fullServerName();
  server_.close();
  if (!name.isEmpty()) QLocalServer::removeServer(name);
}

bool SingleInstance::activateRunning(const std::vector<std::string>& links) {
  QLocalSocket s;
  s.connectToServer(socketPath());
  if (!s.waitForConnected(kConnectWaitMs)) return false;
  QByteArray message(kActivate);
  for (const std::string& link : links) {
    if (sendableLink(link)) message += kOpen + QByteArray::fromStdString(link) + '\n';
  }
  s.write(message);
  bool ok = s.waitForBytesWritten(kConnectWaitMs);
  s.disconnectFromServer();
  if (s.state() != QLocalSocket::UnconnectedState) s.waitForDisconnected(kConnectWaitMs);
  return ok;
}

void SingleInstance::onNewConnection() {
  while (QLocalSocket* c = server_.nextPendingConnection()) {
    connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
    connect(c, &QLocalSocket::readyRead, this, [this, c] {
      // Only the known lines do anything; a longer line ends the connection.
      while (c->canReadLine()) {
        const QByteArray line = c->readLine(kMaxLine + 1);
        if (!line.endsWith('\n')) {
          c->abort();
          return;
        }
        if (line == kActivate) {
          emit activateRequested();
        } else if (line.startsWith(kOpen)) {
          const QByteArray link = line.mid(int(sizeof kOpen) - 1).chopped(1);
          QStringDecoder utf8(QStringDecoder::Utf8);
          const QString text = utf8(link);
          if (!link.isEmpty() && !utf8.hasError()) emit linkReceived(text);
        }
      }
      if (c->bytesAvailable() > kMaxLine) c->abort();
    });
  }
}

}  // namespace ql::host
