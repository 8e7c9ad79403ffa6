#include "tests/support/dav/dav_peers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace ql::test {
namespace {

constexpr int kStartLimitMs = 20000;

class Rclone : public DavPeer {
 public:
  Rclone(const QString& user, const QString& password) {
    // No listing cache: tests change the served folder behind its back.
    if (!startProcess(QStringLiteral("rclone"),
                      {"serve", "webdav", root(), "--addr", "127.0.0.1:0", "--user", user, "--pass", password,
                       "--config", dir_.path() + "/rclone.conf", "--dir-cache-time", "0s"})) {
      return;
    }
    // It names its address once it listens: "... started on http://127.0.0.1:PORT/".
    const QString address = awaitOutput(QStringLiteral("started on (http://127\\.0\\.0\\.1:\\d+/)"));
    if (!address.isEmpty()) url_ = address;
  }
};

// A port that was free a moment ago; Apache cannot report one it chose.
quint16 freePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

bool accepts(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  return socket.waitForConnected(500);
}

class Apache : public DavPeer {
 public:
  Apache(const QString& user, const QString& password) {
    QProcess hash;
    hash.start(QStringLiteral("openssl"), {"passwd", "-apr1", password});
    hash.waitForFinished();
    QFile users(dir_.path() + "/htpasswd");
    if (hash.exitCode() != 0 || !users.open(QIODevice::WriteOnly)) {
      failure_ = QStringLiteral("cannot write the password file");
      return;
    }
    users.write(user.toUtf8() + ':' + hash.readAllStandardOutput());
    users.close();
    // Another program may take the probed port first: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
      const quint16 port = freePort();
      const QString conf = writeConfig(port);
      if (conf.isEmpty()) return;
      if (!startProcess(QStringLiteral("apache2"), {"-X", "-f", conf})) return;
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < kStartLimitMs && process_.state() == QProcess::Running) {
        if (accepts(port)) {
          url_ = QStringLiteral("http://127.0.0.1:%1/").arg(port);
          return;
        }
        process_.waitForFinished(100);
      }
      failure_ = QStringLiteral("apache2 did not start: ") + QString::fromUtf8(process_.readAll());
      process_.kill();
      process_.waitForFinished();
    }
  }

 private:
  QString writeConfig(quint16 port) {
    const QString d = dir_.path();
    const QString modules = QStringLiteral("/usr/lib/apache2/modules/");
    QString text = QStringLiteral("ServerRoot \"%1\"\n").arg(d);
    for (const char* m :
         {"mpm_event", "authn_core", "authn_file", "auth_basic", "authz_core", "authz_user", "dav", "dav_fs"}) {
      text += QStringLiteral("LoadModule %1_module %2mod_%1.so\n").arg(QLatin1String(m), modules);
    }
    text += QStringLiteral(
                "ServerName 127.0.0.1\nListen 127.0.0.1:%1\nPidFile \"%2/httpd.pid\"\nErrorLog \"%2/error.log\"\n"
                "DavLockDB \"%2/DavLock\"\nDocumentRoot \"%2/root\"\n<Directory \"%2/root\">\n  Dav On\n"
                "  AuthType Basic\n  AuthName dav\n  AuthUserFile \"%2/htpasswd\"\n  Require valid-user\n"
                "</Directory>\n")
                .arg(port)
                .arg(d);
    const QString path = d + "/httpd.conf";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      failure_ = QStringLiteral("cannot write the configuration");
      return {};
    }
    file.write(text.toUtf8());
    return path;
  }
};

class OwnServer : public DavPeer {
 public:
  OwnServer(const QString& user, const QString& password, const OwnServerOptions& o) {
    if (o.prepare) o.prepare(root());
    QStringList args{"--root", root(), "--user", user, "--password", password, "--port", "0"};
    if (!o.slot.isEmpty()) args << "--slot" << o.slot;
    if (!o.direct.isEmpty()) args << "--direct" << o.direct;
    if (o.index) {
      const QString support = dir_.path() + QStringLiteral("/support");
      QDir().mkpath(support);
      args << "--index-support" << support << "--device" << o.device;
      if (o.scan) args << "--scan";
    }
    if (!o.trash.isEmpty()) args << "--trash" << o.trash;
    if (!startProcess(QStringLiteral(QL_BIN_DIR "/webdav_serve"), args)) return;
    const QString port = awaitOutput(QStringLiteral("listening on (\\d+)"));
    if (!port.isEmpty()) url_ = QStringLiteral("http://127.0.0.1:%1/").arg(port);
  }
};

}  // namespace

DavPeer::DavPeer() { QDir().mkpath(root()); }

DavPeer::~DavPeer() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished();
  }
}

bool DavPeer::startProcess(const QString& program, const QStringList& args) {
  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(program, args);
  if (!process_.waitForStarted()) {
    failure_ = program + QStringLiteral(": ") + process_.errorString();
    return false;
  }
  return true;
}

QString DavPeer::awaitOutput(const QString& pattern) {
  const QRegularExpression wanted(pattern);
  QByteArray seen;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < kStartLimitMs && process_.state() == QProcess::Running) {
    process_.waitForReadyRead(200);
    seen += process_.readAll();
    const auto match = wanted.match(QString::fromUtf8(seen));
    if (match.hasMatch()) return match.captured(1);
  }
  seen += process_.readAll();
  failure_ = process_.program() + QStringLiteral(" did not start: ") + QString::fromUtf8(seen);
  return {};
}

std::unique_ptr<DavPeer> startRclone(const QString& user, const QString& password) {
  return std::make_unique<Rclone>(user, password);
}

std::unique_ptr<DavPeer> startApache(const QString& user, const QString& password) {
  return std::make_unique<Apache>(user, password);
}

std::unique_ptr<DavPeer> startOwnServer(const QString& user, const QString& password, const QString& direct) {
  OwnServerOptions options;
  options.direct = direct;
  return std::make_unique<OwnServer>(user, password, options);
}

std::unique_ptr<DavPeer> startOwnServer(const QString& user, const QString& password, const OwnServerOptions& options) {
  return std::make_unique<OwnServer>(user, password, options);
}

}  // namespace ql::test
