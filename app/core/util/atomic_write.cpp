#include "app/core/util/atomic_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace ql {

QString writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) return QStringLiteral("cannot create folder %1").arg(info.absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  file.setPermissions(permissions);
  if (file.write(bytes) != bytes.size()) {
    const QString err = file.errorString();
    file.cancelWriting();
    return err;
  }
  if (!file.flush()) return file.errorString();
#ifdef Q_OS_UNIX
  if (::fsync(file.handle()) != 0) {
    file.cancelWriting();
    return QStringLiteral("fsync failed");
  }
#endif
  if (!file.commit()) return file.errorString();
#ifdef Q_OS_UNIX
  // Make the rename itself durable.
  const int dirFd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
#endif
  return {};
}

}  // namespace ql
