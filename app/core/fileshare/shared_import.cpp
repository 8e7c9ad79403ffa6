#include "app/core/fileshare/shared_import.h"

#include "common/unique_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <random>
#include <system_error>

namespace ql {

namespace {

// The real path of an existing file or folder, empty when it cannot be
// resolved.
QString realPathOf(const QString& path) {
  QFileInfo info(path);
  if (!info.exists()) return {};
  return info.canonicalFilePath();
}

bool isInside(const QString& realChild, const QString& realParent) {
  if (realChild.isEmpty() || realParent.isEmpty() || realChild == realParent) return false;
  const QString prefix = realParent.endsWith('/') ? realParent : realParent + '/';
  return realChild.startsWith(prefix);
}

}  // namespace

QString sharedItemsTempDir() { return QDir::tempPath() + QStringLiteral("/quilvpn-shared"); }

std::string destWithin(const std::string& root, const std::optional<std::string>& folder) {
  const QString wanted = folder ? QString::fromStdString(*folder).trimmed() : QString();
  if (wanted.isEmpty()) return root;
  const QString realRoot = realPathOf(QString::fromStdString(root));
  const QString realFolder = realPathOf(wanted);
  if (isInside(realFolder, realRoot) && QFileInfo(realFolder).isDir()) return realFolder.toStdString();
  return root;
}

std::string uniqueDest(const std::string& folder, const std::string& name) {
  const NameParts parts = splitExtension(name);
  if (auto free = uniquePath(folder, parts.stem, parts.extension, UniquePathRule{2, 9999})) return *free;
  // Every counter is taken: random numbers instead, each tested like the
  // counters, so even this name never lands on an existing entry.
  std::random_device device;
  std::string base = folder;
  if (base.ends_with('/')) base.pop_back();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = base + "/" + parts.stem + "-" + std::to_string(device()) + parts.extension;
    if (!pathTaken(candidate)) return candidate;
  }
  throw std::system_error(EEXIST, std::generic_category(), "no free name for " + name);
}

std::string sharedFileName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('\\') == std::string::npos ? 0 : path.find_last_of('\\') + 1);
  const auto slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return name.empty() ? "file" : name;
}

int importFilesInto(const std::string& dest, const std::vector<std::string>& paths, const QString& tempDir) {
  const QString realTemp = realPathOf(tempDir);
  int stored = 0;
  for (const std::string& path : paths) {
    const QString source = QString::fromStdString(path);
    if (!QFileInfo(source).isFile()) continue;  // gone, or not a file
    std::string target;
    try {
      target = uniqueDest(dest, sharedFileName(path));
    } catch (const std::exception&) {
      continue;
    }
    // QFile::copy never replaces an existing file.
    if (!QFile::copy(source, QString::fromStdString(target))) continue;
    ++stored;
    // Only a temporary copy made for the sharing goes; the user's own file
    // stays where it was.
    if (isInside(realPathOf(source), realTemp)) QFile::remove(source);
  }
  return stored;
}

bool writeNewTextFile(const std::string& dest, const std::string& name, const std::string& text) {
  try {
    QFile file(QString::fromStdString(uniqueDest(dest, name)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    const QByteArray bytes = QByteArray::fromStdString(text);
    if (file.write(bytes) != bytes.size()) {
      file.remove();
      return false;
    }
    return file.flush();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace ql
