#include "paste_helper/mht_page.h"

#include "common/mht_format.h"
#include "paste_helper/paste_files.h"

#include <cstdlib>
#include <optional>
#include <string_view>

namespace ql::paste {

namespace {

// The decimal number after the first `key` in `data` (leading blanks and a
// sign allowed), none when the key is missing or no number follows.
std::optional<long long> offsetAfter(const QByteArray& data, const char* key) {
  const qsizetype at = data.indexOf(key);
  if (at < 0) return std::nullopt;
  const QByteArray rest = data.mid(at + qsizetype(std::char_traits<char>::length(key)), 32);
  const std::string text = rest.toStdString();
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) return std::nullopt;
  return value;
}

}  // namespace

QByteArray htmlOfClipboardData(const QByteArray& data) {
  const std::optional<long long> start = offsetAfter(data, "StartHTML:");
  const std::optional<long long> end = offsetAfter(data, "EndHTML:");
  if (!start || !end || *start < 0 || *end <= *start || *end > data.size()) return data;
  return data.mid(qsizetype(*start), qsizetype(*end - *start));
}

QByteArray mhtPageDocument(const QByteArray& clipboardHtml) {
  const QByteArray html = htmlOfClipboardData(clipboardHtml);
  return QByteArray::fromStdString(mht::document(std::string_view(html.constData(), size_t(html.size())), {}, {}));
}

QString SaveHtmlAsMht(const QString& folder, const QByteArray& clipboardHtml, const QDateTime& now) {
  return writeNewFile(folder, TimestampFileName(now), QStringLiteral(".mht"), mhtPageDocument(clipboardHtml));
}

}  // namespace ql::paste
