#include "app/core/fileserver/zip_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <vector>

namespace ql {

namespace {

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

std::string errorOf(archive* a) {
  const char* text = archive_error_string(a);
  return text ? std::string(text) : std::string("zip write failed");
}

bool inside(const QString& canonical, const QString& boundary) {
  return canonical == boundary || canonical.startsWith(boundary + QLatin1Char('/'));
}

class ZipWriter {
 public:
  ZipWriter(archive* a, QString boundary) : a_(a), boundary_(std::move(boundary)) {}

  std::string addFolder(const QString& dir, const QString& relative) {
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (canonical.isEmpty() || visited_.contains(canonical)) return {};
    visited_.insert(canonical);
    const QFileInfoList children =
        QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& child : children) {
      if (child.isSymLink()) {
        const QString target = child.canonicalFilePath();
        if (target.isEmpty() || !inside(target, boundary_)) continue;  // dangling or outside the share
      }
      const QString rel = relative.isEmpty() ? child.fileName() : relative + QLatin1Char('/') + child.fileName();
      if (child.isDir()) {
        if (visited_.contains(child.canonicalFilePath())) continue;
        if (auto err = writeHeader(child, rel + QLatin1Char('/'), true); !err.empty()) return err;
        if (auto err = addFolder(child.absoluteFilePath(), rel); !err.empty()) return err;
      } else if (child.isFile()) {
        if (auto err = addFile(child, rel); !err.empty()) return err;
      }
    }
    return {};
  }

 private:
  std::string writeHeader(const QFileInfo& info, const QString& name, bool folder) {
    std::unique_ptr<archive_entry, EntryDeleter> e(archive_entry_new());
    archive_entry_set_pathname_utf8(e.get(), name.toUtf8().constData());
    archive_entry_set_filetype(e.get(), folder ? AE_IFDIR : AE_IFREG);
    const auto perms = info.permissions();
    int mode = 0;
    if (perms & QFileDevice::ReadOwner) mode |= 0400;
    if (perms & QFileDevice::WriteOwner) mode |= 0200;
    if (perms & QFileDevice::ExeOwner) mode |= 0100;
    if (perms & QFileDevice::ReadGroup) mode |= 0040;
    if (perms & QFileDevice::WriteGroup) mode |= 0020;
    if (perms & QFileDevice::ExeGroup) mode |= 0010;
    if (perms & QFileDevice::ReadOther) mode |= 0004;
    if (perms & QFileDevice::WriteOther) mode |= 0002;
    if (perms & QFileDevice::ExeOther) mode |= 0001;
    archive_entry_set_perm(e.get(), static_cast<mode_t>(mode));
    archive_entry_set_mtime(e.get(), info.lastModified().toSecsSinceEpoch(), 0);
    if (!folder) archive_entry_set_size(e.get(), info.size());
    if (archive_write_header(a_, e.get()) != ARCHIVE_OK) return errorOf(a_);
    return {};
  }

  std::string addFile(const QFileInfo& info, const QString& rel) {
    QFile f(info.absoluteFilePath());
    if (!f.open(QIODevice::ReadOnly)) return "cannot read " + rel.toStdString();
    if (auto err = writeHeader(info, rel, false); !err.empty()) return err;
    std::vector<char> buf(256 * 1024);
    qint64 total = 0;
    while (total < info.size()) {
      const qint64 n = f.read(buf.data(), static_cast<qint64>(buf.size()));
      if (n < 0) return "cannot read " + rel.toStdString();
      if (n == 0) break;
      if (archive_write_data(a_, buf.data(), static_cast<size_t>(n)) < 0) return errorOf(a_);
      total += n;
    }
    if (total != info.size()) return "file changed while archiving: " + rel.toStdString();
    return {};
  }

  archive* a_;
  QString boundary_;
  QSet<QString> visited_;
};

}  // namespace

std::string writeFolderZip(const QString& folder, const QString& boundary, const QString& archivePath) {
  std::unique_ptr<archive, ArchiveDeleter> a(archive_write_new());
  if (!a) return "libarchive";
  archive_write_set_format_zip(a.get());
  archive_write_set_options(a.get(), "zip:compression=deflate,zip:hdrcharset=UTF-8");
  if (archive_write_open_filename(a.get(), QFile::encodeName(archivePath).constData()) != ARCHIVE_OK) {
    return errorOf(a.get());
  }
  const QString canonicalBoundary = QFileInfo(boundary).canonicalFilePath();
  ZipWriter writer(a.get(), canonicalBoundary.isEmpty() ? boundary : canonicalBoundary);
  std::string err = writer.addFolder(folder, QString());
  if (archive_write_close(a.get()) != ARCHIVE_OK && err.empty()) err = errorOf(a.get());
  return err;
}

}  // namespace ql
