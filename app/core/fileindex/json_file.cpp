#include "app/core/fileindex/json_file.h"

#include "app/core/fileindex/support_dir.h"

#include <QDir>
#include <QFile>

namespace ql {

std::optional<OrderedJson> readJsonFile(const QString& path, std::size_t maxNesting) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  const std::string_view text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  if (textNestsDeeperThan(text, maxNesting)) return std::nullopt;
  OrderedJson doc = OrderedJson::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

QString supportFilePath(const QString& supportDir, const QString& name) {
  return QDir(supportDir.isEmpty() ? defaultSupportDir() : supportDir).filePath(name);
}

}  // namespace ql
