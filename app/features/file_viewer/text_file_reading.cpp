/*
 * Turns the start of a file into displayable text or a failure message, and takes the last part
 * off a path.
 */
#include "app/features/file_viewer/text_file_reading.h"

#include "app/core/util/file_view_types.h"

#include <QFile>

namespace ql {

TextFileRead readTextForView(const QString& path, bool detectBinary) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {TextFileRead::Kind::failed, kTextReadFailure + file.errorString()};
  // One byte beyond the cap tells whether there is more, whatever the file
  // says its size is.
  QByteArray bytes = file.read(kTextViewCap + 1);
  if (file.error() != QFileDevice::NoError) {
    return {TextFileRead::Kind::failed, kTextReadFailure + file.errorString()};
  }
  const bool capped = bytes.size() > kTextViewCap;
  // The cut may fall inside a multi-byte character; fromUtf8() then puts a replacement character
  // at the end.
  if (capped) bytes.truncate(kTextViewCap);
  if (detectBinary && looksBinary(bytes)) return {TextFileRead::Kind::binary, {}};
  QString text = QString::fromUtf8(bytes);
  if (capped) text += kTextCapNote;
  return {TextFileRead::Kind::text, text};
}

QString fileNameOf(const QString& path) {
  // lastIndexOf() gives -1 when nothing is found, so a bare name has cut + 1 = 0 and comes back
  // whole.
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

}  // namespace ql
