#include "app/core/util/atomic_write.h"

#include "common/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ql {

Status writeFileAtomically(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions) {
  auto failure = [](const QString& text) { return Status::failure(text.toStdString()); };
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath()))
    return failure(QStringLiteral("cannot create folder %1").arg(info.absolutePath()));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return failure(file.errorString());
  file.setPermissions(permissions);
  if (file.write(bytes) != bytes.size()) {
    const QString err = file.errorString();
    file.cancelWriting();
    return failure(err);
  }
  if (!file.flush()) return failure(file.errorString());
#ifdef Q_OS_UNIX
  if (::fsync(file.handle()) != 0) {
    file.cancelWriting();
    return failure(QStringLiteral("fsync failed"));
  }
#endif
  if (!file.commit()) return failure(file.errorString());
#ifdef Q_OS_UNIX
  // Make the rename itself durable.
  const UniqueFd dir(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
#endif
  return {};
}

Status makePrivateFolder(const QString& folder) {
  auto failure = [](const QString& text) { return Status::failure(text.toStdString()); };
  if (!QDir().mkpath(folder)) return failure(QStringLiteral("cannot create folder %1").arg(folder));
#ifdef Q_OS_UNIX
  const QByteArray native = QFile::encodeName(folder);
  struct stat st {};
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return failure(QStringLiteral("%1 is not a folder").arg(folder));
  }
  if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0) {
    return failure(
        QStringLiteral("cannot make %1 private: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
  }
#endif
  return {};
}

}  // namespace ql
