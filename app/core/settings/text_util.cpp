/*
 * Trims and lower-cases UTF-8 text by way of QString; bytes that are not valid UTF-8 come back as
 * replacement characters.
 */
#include "app/core/settings/text_util.h"

#include <QString>

namespace ql {

std::string trimmed(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed().toStdString();
}

std::string trimmedLower(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).trimmed().toLower().toStdString();
}

}  // namespace ql
