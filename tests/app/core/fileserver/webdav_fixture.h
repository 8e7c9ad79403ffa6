/*
 * Starts the server program as a child process, learns its port from the first line it prints, and
 * ends it again in the destructor. Each curl() call runs one curl process to its end and turns the
 * header and body files it left into a CurlResult. Those two files have fixed names in the scratch
 * folder, so calls on one instance must not overlap. writeFile and readFile let a test prepare and
 * check the served folder directly.
 */
#pragma once

// Runs the webdav_serve harness on a free loopback port over a fresh
// temporary root and talks to it with curl.

#include "tests/support/run_program.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace ql::test {

struct CurlResult {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::set<std::string> namesAsSent;           // header names as the server wrote them
  QByteArray body;
  bool has(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// A failed ASSERT_TRUE leaves just this helper; the calling test goes on.
inline void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
  f.write(bytes);
}

inline QByteArray readFile(const QString& path) {
  QFile f(path);
  // The marker keeps a missing file apart from an empty one in comparisons.
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

class WebDavServe {
 public:
  explicit WebDavServe(QStringList extra = {}, QString root = {}) {
    // By default the served folder is a subfolder, so scratch files lie beside it and stay out of
    // listings.
    root_ = root.isEmpty() ? rootDir_.path() + "/root" : root;
    QDir().mkpath(root_);
    QStringList args{"--root", root_, "--user", "u", "--password", "pw:1", "--port", "0"};
    args += extra;
    proc_.setProgram(QString::fromStdString(binDir() + "/webdav_serve"));
    proc_.setArguments(args);
    proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    proc_.start();
    // waitForReadyRead gives up after 20 s or when the process ends; the port then stays 0 and the
    // check below fails.
    QByteArray line;
    while (!line.contains('\n') && proc_.waitForReadyRead(20000)) line += proc_.readAllStandardOutput();
    const QByteArray prefix = "listening on ";
    if (line.startsWith(prefix)) port_ = line.mid(prefix.size()).trimmed().toInt();
    EXPECT_GT(port_, 0) << "harness did not start: " << line.toStdString();
  }
  ~WebDavServe() {
    proc_.terminate();
    if (!proc_.waitForFinished(10000)) proc_.kill();
    proc_.waitForFinished(5000);
  }

  int port() const { return port_; }
  qint64 pid() const { return proc_.processId(); }
  const QString& root() const { return root_; }
  // The path goes in last, so an escape such as %20 in it is not taken for a place marker.
  QString url(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(port_).arg(path); }
  QString scratch(const QString& name) const { return rootDir_.path() + "/" + name; }
  bool running() const { return proc_.state() == QProcess::Running; }

  // curl with the harness's credentials unless `auth` says otherwise ("" for
  // none); extra curl arguments go before the URL.
  CurlResult curl(const QString& method, const QString& path, QStringList extra = {},
                  const QString& auth = "u:pw:1") const {
    const QString headerFile = scratch("h.txt");
    const QString bodyFile = scratch("b.bin");
    // curl may write no body file for an empty answer; a leftover would then pass for the new
    // body.
    QFile::remove(headerFile);
    QFile::remove(bodyFile);
    // --path-as-is keeps dot segments for the server to resolve, and -w leaves the status alone on
    // standard output.
    QStringList args{"-s", "--path-as-is", "-H", "Expect:", "-D", headerFile, "-o", bodyFile, "-w", "%{http_code}"};
    // With -X HEAD curl would wait for a body that never comes.
    if (method == "HEAD")
      args << "-I";
    else
      args << "-X" << method;
    if (!auth.isEmpty()) args << "-u" << auth;
    args += extra;
    args << url(path);
    QProcess p;
    p.start("curl", args);
    p.waitForFinished(60000);
    CurlResult r;
    r.status = p.readAllStandardOutput().toInt();
    for (const QByteArray& line : readFile(headerFile).split('\n')) {
      const int colon = line.indexOf(':');
      if (colon <= 0) continue;
      r.headers[line.left(colon).trimmed().toLower().toStdString()] = line.mid(colon + 1).trimmed().toStdString();
      r.namesAsSent.insert(line.left(colon).trimmed().toStdString());
    }
    r.body = QFile::exists(bodyFile) ? readFile(bodyFile) : QByteArray();
    return r;
  }

 private:
  QTemporaryDir rootDir_;
  QString root_;
  QProcess proc_;
  int port_ = 0;
};

}  // namespace ql::test
