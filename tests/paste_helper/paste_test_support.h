#pragma once
// A private home for one test: HOME and the XDG folders point into a fresh
// temporary folder, so pastes, settings and registrations land there.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdlib>

namespace ql::paste::test {

class PrivateHome {
 public:
  PrivateHome() {
    for (const char* sub : {"config", "data", "runtime", "out"}) QDir(dir.path()).mkpath(QLatin1String(sub));
    QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ::setenv("HOME", dir.path().toUtf8().constData(), 1);
    ::setenv("XDG_CONFIG_HOME", path("config").toUtf8().constData(), 1);
    ::setenv("XDG_DATA_HOME", path("data").toUtf8().constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", path("runtime").toUtf8().constData(), 1);
  }
  QString path(const QString& sub) const { return dir.path() + QLatin1Char('/') + sub; }
  QString out() const { return path(QStringLiteral("out")); }

  QTemporaryDir dir;
};

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The names in `folder`, sorted.
inline QStringList namesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace ql::paste::test
