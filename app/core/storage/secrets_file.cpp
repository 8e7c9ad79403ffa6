#include "app/core/storage/secrets_file.h"

#include "app/core/storage/storage_error.h"
#include "app/core/util/atomic_write.h"
#include "app/core/util/errors.h"
#include "app/core/util/json.h"
#include "app/core/util/text_decoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace ql {
namespace {

constexpr const char* kFileName = "secrets.json";

[[noreturn]] void fail(const QString& what) { throw StorageError("secure storage file: " + what.toStdString()); }

}  // namespace

SecretsFile::SecretsFile(QString folder) : folder_(std::move(folder)) {}

QString SecretsFile::defaultFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("secrets"));
}

QString SecretsFile::path() const { return QDir(folder_).filePath(QString::fromLatin1(kFileName)); }

bool SecretsFile::exists() const { return QFileInfo::exists(path()); }

SecretsFile::Entries SecretsFile::load() const {
  QFile file(path());
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) fail(QStringLiteral("cannot read %1: %2").arg(path(), file.errorString()));
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) fail(QStringLiteral("cannot read %1: %2").arg(path(), file.errorString()));
  Entries entries;
  try {
    const std::string text = bytes.toStdString();
    // Nested beyond reason, the reader would copy it recursively and
    // exhaust the stack.
    if (textNestsDeeperThan(text, kMaxJsonNesting)) throw FormatError("nested too deeply");
    const OrderedJson doc = OrderedJson::parse(text);
    if (!doc.is_object()) throw FormatError("not an object");
    for (const auto& [key, value] : doc.items()) {
      if (value.is_null()) {
        entries[key] = std::nullopt;
      } else if (value.is_string()) {
        entries[key] = base64DecodeStrict(value.get<std::string>());
      } else {
        throw FormatError("a value that is neither text nor null");
      }
    }
  } catch (const std::exception& e) {
    fail(QStringLiteral("%1 is damaged (%2)").arg(path(), QString::fromStdString(e.what())));
  }
  return entries;
}

void SecretsFile::save(const Entries& entries) const {
  if (const Status made = makePrivateFolder(folder_); !made.ok()) fail(QString::fromStdString(made.error()));
  OrderedJson doc = OrderedJson::object();
  for (const auto& [key, value] : entries) {
    doc[key] = value ? OrderedJson(base64Encode(*value)) : OrderedJson(nullptr);
  }
  std::string text;
  try {
    text = doc.dump();
  } catch (const std::exception& e) {  // a key that is not UTF-8
    fail(QStringLiteral("cannot encode: %1").arg(QString::fromStdString(e.what())));
  }
  const Status written = writeFileAtomically(path(), QByteArray::fromStdString(text));
  if (!written.ok()) fail(QStringLiteral("cannot write %1: %2").arg(path(), QString::fromStdString(written.error())));
}

void SecretsFile::remove() const {
  QFile file(path());
  if (file.exists() && !file.remove()) {
    fail(QStringLiteral("cannot delete %1: %2").arg(path(), file.errorString()));
  }
}

}  // namespace ql
