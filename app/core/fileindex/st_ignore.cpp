#include "app/core/fileindex/st_ignore.h"

#include "app/core/util/safe_name.h"
#include "app/core/util/text_decoding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ql {

namespace {

const QString kIgnoreFileName = QStringLiteral(".stignore");

// Reads a rule file as UTF-8; nullopt when it cannot be read or decoded.
std::optional<QString> readUtf8File(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  if (!isValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) return std::nullopt;
  return QString::fromUtf8(bytes);
}

// An include may name only a file inside the shared root: the name must be a
// safe relative path and, once links are resolved, still lie below the root.
// Otherwise a rule file could make the scan read any file of the machine.
bool includeStaysInRoot(const QString& root, const QString& name, const QString& joined) {
  if (root.isEmpty()) return false;
  if (!isSafeRelativePath(name.toStdString())) return false;
  const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
  const QString canonicalFile = QFileInfo(joined).canonicalFilePath();
  if (canonicalRoot.isEmpty() || canonicalFile.isEmpty()) return false;
  return canonicalFile.startsWith(canonicalRoot + QLatin1Char('/'));
}

bool isMeta(QChar c) {
  static const QString meta = QStringLiteral("\\^$.|?*+()[]{}");
  return meta.contains(c);
}

}  // namespace

const QStringList& ServiceDirs::names() {
  static const QStringList names{QStringLiteral("#notes"), QStringLiteral("#screenshot"),
                                 QStringLiteral("#screenrecord"), QStringLiteral("#photoscan")};
  return names;
}

bool ServiceDirs::nestedInside(const QString& relativePath) {
  const QStringList segments = relativePath.split(QLatin1Char('/'));
  for (qsizetype i = 1; i < segments.size(); ++i) {
    if (names().contains(segments[i])) return true;
  }
  return false;
}

bool isBuiltInIgnored(const QString& relativePath) {
  const QStringList segments = relativePath.split(QLatin1Char('/'));
  if (segments.first() == kTrashFolderName) return true;
  for (const QString& s : segments) {
    if (s.isEmpty() || s.startsWith(QLatin1Char('.'))) return true;
  }
  if (segments.last().endsWith(QStringLiteral(".part"))) return true;
  return ServiceDirs::nestedInside(relativePath);
}

const StIgnore& StIgnore::empty() {
  static const StIgnore none;
  return none;
}

QString StIgnore::join(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

StIgnore StIgnore::loadFromRoot(const QString& root) {
  const QString path = join(root, kIgnoreFileName);
  if (!QFileInfo::exists(path)) return {};
  const auto text = readUtf8File(path);
  if (!text) return {};
  return parse(*text, root);
}

std::optional<qint64> StIgnore::mtimeMsOfRoot(const QString& root) {
  const QFileInfo info(join(root, kIgnoreFileName));
  if (!info.exists()) return std::nullopt;
  const QDateTime modified = info.lastModified();
  if (!modified.isValid()) return std::nullopt;
  return modified.toMSecsSinceEpoch();
}

StIgnore StIgnore::parse(const QString& text, const QString& root) {
  StIgnore result;
  QSet<QString> included;
  parseInto(text, result.rules_, root, included);
  return result;
}

void StIgnore::parseInto(const QString& text, std::vector<Rule>& rules, const QString& root, QSet<QString>& included) {
  static const QString includeWord = QStringLiteral("#include ");
  for (QString line : text.split(QLatin1Char('\n'))) {
    line.remove(QLatin1Char('\r'));
    if (line.trimmed().isEmpty()) continue;
    if (line.startsWith(QStringLiteral("//"))) continue;
    if (line.startsWith(includeWord)) {
      const QString name = line.mid(includeWord.size()).trimmed();
      if (name.isEmpty()) continue;
      const QString joined = join(root, name);
      if (included.contains(joined)) continue;
      included.insert(joined);
      if (!includeStaysInRoot(root, name, joined)) continue;
      if (!QFileInfo(joined).isFile()) continue;
      if (const auto inner = readUtf8File(joined)) parseInto(*inner, rules, root, included);
      continue;
    }
    if (auto rule = Rule::compile(line)) rules.push_back(std::move(*rule));
  }
}

bool StIgnore::ignored(const QString& relativePath) const {
  for (const Rule& rule : rules_) {
    for (const QRegularExpression& re : rule.expressions) {
      if (re.match(relativePath).hasMatch()) return !rule.negated;
    }
  }
  return false;
}

std::optional<StIgnore::Rule> StIgnore::Rule::compile(const QString& line) {
  Rule rule;
  bool caseInsensitive = false;
  QString p = line;
  while (true) {
    if (p.startsWith(QLatin1Char('!'))) {
      rule.negated = !rule.negated;
      p.remove(0, 1);
    } else if (p.startsWith(QStringLiteral("(?i)"))) {
      caseInsensitive = true;
      p.remove(0, 4);
    } else if (p.startsWith(QStringLiteral("(?d)")) || p.startsWith(QStringLiteral("(?p)"))) {
      p.remove(0, 4);
    } else {
      break;
    }
  }
  if (p.isEmpty()) return std::nullopt;
  QStringList globs;
  if (p.startsWith(QLatin1Char('/'))) {
    const QString rest = p.mid(1);
    if (rest.isEmpty()) return std::nullopt;
    globs = {rest, rest + QStringLiteral("/**")};
  } else {
    globs = {p, QStringLiteral("**/") + p, p + QStringLiteral("/**"),
             QStringLiteral("**/") + p + QStringLiteral("/**")};
  }
  const auto options =
      caseInsensitive ? QRegularExpression::CaseInsensitiveOption : QRegularExpression::NoPatternOption;
  for (const QString& glob : globs) {
    // \A...\z rather than ^...$: "$" would also match before a final newline.
    QRegularExpression re(QRegularExpression::anchoredPattern(globToRegex(glob)), options);
    if (!re.isValid()) return std::nullopt;
    re.optimize();
    rule.expressions.push_back(std::move(re));
  }
  return rule;
}

QString StIgnore::Rule::escapeLiteral(QChar c) { return isMeta(c) ? QStringLiteral("\\") + c : QString(c); }

QString StIgnore::Rule::globToRegex(const QString& glob) {
  QString out;
  qsizetype i = 0;
  const qsizetype n = glob.size();
  while (i < n) {
    const QChar c = glob[i];
    if (c == QLatin1Char('*')) {
      if (i + 1 < n && glob[i + 1] == QLatin1Char('*')) {
        out += QStringLiteral(".*");
        i += 2;
      } else {
        out += QStringLiteral("[^/]*");
        ++i;
      }
    } else if (c == QLatin1Char('?')) {
      out += QStringLiteral("[^/]");
      ++i;
    } else if (c == QLatin1Char('[')) {
      const qsizetype close = glob.indexOf(QLatin1Char(']'), i + 1);
      if (close < 0) {
        out += escapeLiteral(c);
        ++i;
        continue;
      }
      QString inside = glob.mid(i + 1, close - i - 1);
      if (inside.startsWith(QLatin1Char('!'))) inside[0] = QLatin1Char('^');
      out += QLatin1Char('[') + inside + QLatin1Char(']');
      i = close + 1;
    } else if (c == QLatin1Char('{')) {
      const qsizetype close = glob.indexOf(QLatin1Char('}'), i + 1);
      if (close < 0) {
        out += escapeLiteral(c);
        ++i;
        continue;
      }
      QStringList parts;
      for (const QString& part : glob.mid(i + 1, close - i - 1).split(QLatin1Char(','))) parts << globToRegex(part);
      out += QStringLiteral("(?:") + parts.join(QLatin1Char('|')) + QLatin1Char(')');
      i = close + 1;
    } else {
      out += escapeLiteral(c);
      ++i;
    }
  }
  return out;
}

}  // namespace ql
