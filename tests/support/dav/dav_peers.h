#pragma once

// Real WebDAV servers on 127.0.0.1 for tests, each serving a
// temporary folder with Basic authentication: rclone's WebDAV server and
// Apache with mod_dav (a private configuration; nothing of the system's
// Apache set-up is used), and the project's own file server.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace ql::test {

class DavPeer {
 public:
  virtual ~DavPeer();
  // "http://127.0.0.1:<port>/"; empty when the server did not start.
  const QString& url() const { return url_; }
  // The served folder.
  QString root() const { return dir_.path() + QStringLiteral("/root"); }
  const QString& failure() const { return failure_; }
  // The server's process (a test that looks for a secret in the process
  // list leaves the server's own arguments out).
  qint64 pid() const { return process_.processId(); }

 protected:
  DavPeer();
  bool startProcess(const QString& program, const QStringList& args);
  // The first capture of `pattern` in the server's output once it appears;
  // empty (with failure()) when the server ends or stays silent.
  QString awaitOutput(const QString& pattern);
  QTemporaryDir dir_;
  QProcess process_;
  QString url_;
  QString failure_;
};

std::unique_ptr<DavPeer> startRclone(const QString& user, const QString& password);
std::unique_ptr<DavPeer> startApache(const QString& user, const QString& password);
// The project's own file server (tests/tools/webdav_serve) with a folder
// index, slot "s1" and the advertised endpoints `direct`.
std::unique_ptr<DavPeer> startOwnServer(const QString& user, const QString& password,
                                        const QString& direct = QStringLiteral("192.168.1.5:8080"));

struct OwnServerOptions {
  bool index = true;      // a folder index (else the sync endpoint answers 404)
  QString device = "d1";  // the index's device key
  bool scan = false;      // the root scanned into the index before it listens
  QString trash;          // "--trash" value; empty: no trash
  QString slot = "s1";
  QString direct;  // advertised endpoints; empty: none
  // Filled before the server starts (the index scans it with --scan).
  std::function<void(const QString& root)> prepare;
};
std::unique_ptr<DavPeer> startOwnServer(const QString& user, const QString& password, const OwnServerOptions& options);

}  // namespace ql::test
