#pragma once

// Which relative paths under a shared root take no part in the folder index
// and the sync: the built-in rules (trash, hidden and partial files, service
// folders below the top level) and the user's rules in the root's
// ".stignore". Relative paths are the index's: segments joined with "/", no
// leading "/".

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace ql {

// The reserved service folders, allowed only at the top of the root.
struct ServiceDirs {
  static const QStringList& names();  // "#notes", "#screenshot", "#screenrecord", "#photoscan"
  // True when one of the names is a segment after the first.
  static bool nestedInside(const QString& relativePath);
};

// The trash folder at the top of every root.
inline const QString kTrashFolderName = QStringLiteral("Корзина");

// The built-in rules the folder index applies to every path (the index's
// isIgnored): the trash, empty and dot segments, ".part" files, service
// folders below the top level.
bool isBuiltInIgnored(const QString& relativePath);

class StIgnore {
 public:
  struct Rule {
    bool negated = false;
    std::vector<QRegularExpression> expressions;  // two or four, anchored

    // nullopt for a line of prefixes only, "/" alone, or a pattern whose
    // expression the engine refuses (an invalid bracket class).
    static std::optional<Rule> compile(const QString& line);
    static QString globToRegex(const QString& glob);
    static QString escapeLiteral(QChar c);
  };

  StIgnore() = default;

  static const StIgnore& empty();
  // The root's ".stignore"; no file, an unreadable one or one that is not
  // UTF-8 gives no rules at all.
  static StIgnore loadFromRoot(const QString& root);
  // Last-write time of the root's ".stignore" in ms since the epoch.
  static std::optional<qint64> mtimeMsOfRoot(const QString& root);
  static StIgnore parse(const QString& text, const QString& root);

  // The first rule that matches the whole path decides.
  bool ignored(const QString& relativePath) const;
  bool hasRules() const { return !rules_.empty(); }
  const std::vector<Rule>& rules() const { return rules_; }

  static QString join(const QString& folder, const QString& name);

 private:
  static void parseInto(const QString& text, std::vector<Rule>& rules, const QString& root, QSet<QString>& included);

  std::vector<Rule> rules_;
};

}  // namespace ql
