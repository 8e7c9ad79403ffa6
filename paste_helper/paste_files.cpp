#include "paste_helper/paste_files.h"

#include "common/unique_path.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <system_error>

namespace ql::paste {

namespace {

// Gives up on a folder where names keep being taken under our feet.
constexpr int kCreateAttempts = 100;

std::string native(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool isUnfit(QChar c) {
  static const QString kReserved = QStringLiteral("\\/:*?\"<>|");
  return c.unicode() < 0x20 || c.unicode() == 0x7F || kReserved.contains(c);
}

// Creates `file` only where nothing exists yet and writes all of `bytes`.
// False when the name was taken meanwhile (`taken`) or writing failed.
bool createAndWrite(QFile& file, const QByteArray& bytes, bool& taken) {
  taken = false;
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    taken = QFileInfo::exists(file.fileName()) || QFileInfo(file.fileName()).isSymLink();
    return false;
  }
  const bool written = file.write(bytes) == bytes.size() && file.flush();
  file.close();
  if (!written || file.error() != QFileDevice::NoError) {
    file.remove();
    return false;
  }
  return true;
}

// Runs `write` on free paths until it succeeds, fails for another reason
// than a taken name, or too many names were taken meanwhile.
QString writeFree(const QString& folder, const QString& stem, const QString& extension,
                  const std::function<bool(QFile&, bool& taken)>& write) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const QString path = MakeUniquePath(folder, stem, extension);
    if (path.isEmpty()) return {};
    QFile file(path);
    bool taken = false;
    if (write(file, taken)) return path;
    if (!taken) return {};
  }
  return {};
}

}  // namespace

QString TimestampFileName(const QDateTime& now) {
  const QDateTime local = now.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  return QString::asprintf("%04d-%02d-%02d_%02d-%02d-%02d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                           t.second());
}

QString SanitizeFileName(const QString& text) {
  QString out = text;
  for (QChar& c : out) {
    if (isUnfit(c)) c = QLatin1Char(' ');
  }
  qsizetype from = 0;
  qsizetype to = out.size();
  while (from < to && out[from] == QLatin1Char(' ')) ++from;
  while (to > from && out[to - 1] == QLatin1Char(' ')) --to;
  out = out.mid(from, to - from);
  constexpr qsizetype kMaxChars = 120;
  constexpr qsizetype kMaxBytes = 200;
  if (out.size() > kMaxChars) out.truncate(kMaxChars);
  while (!out.isEmpty() && (out.toUtf8().size() > kMaxBytes || out.back().isHighSurrogate())) out.chop(1);
  return out;
}

QString MakeUniquePath(const QString& folder, const QString& stem, const QString& extension) {
  try {
    const std::optional<std::string> path =
        uniquePath(native(folder), native(stem), native(extension), UniquePathRule{.firstCounter = 1});
    return path ? QFile::decodeName(QByteArray::fromStdString(*path)) : QString();
  } catch (const std::system_error&) {
    return {};
  }
}

QString writeNewFile(const QString& folder, const QString& stem, const QString& extension, const QByteArray& bytes) {
  return writeFree(folder, stem, extension,
                   [&](QFile& file, bool& taken) { return createAndWrite(file, bytes, taken); });
}

bool copyIntoFolder(const QString& source, const QString& folder) {
  const QFileInfo info(source);
  if (!info.isFile()) return false;
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) return false;
  // The extension is the tail from the last dot, also a leading one: a
  // second ".env" becomes " (1).env".
  const QString fileName = info.fileName();
  const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot < 0 ? fileName : fileName.left(dot);
  const QString extension = dot < 0 ? QString() : fileName.mid(dot);
  const QString written = writeFree(folder, stem, extension, [&](QFile& out, bool& taken) {
    taken = false;
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      taken = QFileInfo::exists(out.fileName()) || QFileInfo(out.fileName()).isSymLink();
      return false;
    }
    in.seek(0);
    bool ok = true;
    while (ok && !in.atEnd()) {
      const QByteArray chunk = in.read(1 << 20);
      ok = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    ok = ok && in.error() == QFileDevice::NoError && out.flush();
    out.close();
    if (!ok || out.error() != QFileDevice::NoError) {
      out.remove();
      return false;
    }
    return true;
  });
  if (written.isEmpty()) return false;
  QFile copy(written);
  (void)copy.setPermissions(info.permissions());
  if (copy.open(QIODevice::ReadWrite)) {
    (void)copy.setFileTime(info.lastModified(), QFileDevice::FileModificationTime);
    copy.close();
  }
  return true;
}

}  // namespace ql::paste
