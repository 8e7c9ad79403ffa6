/*
 * Builds the path of the rules file, reads it as strict UTF-8 and writes it back. A failed read
 * sets unreadable and leaves the text empty, which tells a damaged file from a missing one.
 */
#include "app/features/file_server/ignore_rules_file.h"

#include "app/core/util/atomic_write.h"

#include <QFile>
#include <QFileInfo>
#include <QStringConverter>
#include <QStringDecoder>

namespace ql {

QString ignoreRulesPath(const QString& root) {
  const bool separated = root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\'));
  return root + (separated ? QString() : QStringLiteral("/")) + QStringLiteral(".stignore");
}

IgnoreRulesLoad loadIgnoreRules(const QString& path) {
  IgnoreRulesLoad out;
  QFileInfo info(path);
  if (!info.exists()) return out;
  out.exists = true;
  QFile file(path);
  if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
    out.unreadable = true;
    return out;
  }
  const QByteArray bytes = file.readAll();
  // readAll returns what it got before an error, so a partial read has to be refused here, or a
  // later save would cut the file short.
  if (file.error() != QFileDevice::NoError) {
    out.unreadable = true;
    return out;
  }
  // Stateless makes a sequence cut off at the end, such as a lone last byte 0xC3, count as an
  // error too.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(bytes);
  // Bytes that are no UTF-8 would come back as replacement characters and
  // be written over the user's file on the next save.
  if (utf8.hasError()) {
    out.unreadable = true;
    return out;
  }
  out.text = std::move(text);
  return out;
}

QString withoutTabs(QString text) { return text.remove(QLatin1Char('\t')); }

Status saveIgnoreRules(const QString& path, const QString& text) {
  if (text.trimmed().isEmpty()) {
    QFile file(path);
    // A file that is already missing counts as success.
    if (!file.exists() || file.remove()) return Status{};
    return Status::failure(file.errorString().toStdString());
  }
  QByteArray bytes = text.toUtf8();
  if (!bytes.endsWith('\n')) bytes.append('\n');
  return writeFileAtomically(
      path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

}  // namespace ql
