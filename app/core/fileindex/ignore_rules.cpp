#include "app/core/fileindex/folder_index.h"
#include "app/core/fileindex/st_ignore.h"

#include <memory>

namespace ql {

IgnoreRules IgnoreRules::standard() {
  IgnoreRules rules;
  rules.builtIn = [](const std::string& rel) { return isBuiltInIgnored(QString::fromStdString(rel)); };
  rules.stignoreMtimeMs = [](const std::string& root) -> std::optional<std::int64_t> {
    return StIgnore::mtimeMsOfRoot(QString::fromStdString(root));
  };
  rules.loadStIgnore = [](const std::string& root) -> Matcher {
    auto loaded = std::make_shared<const StIgnore>(StIgnore::loadFromRoot(QString::fromStdString(root)));
    if (!loaded->hasRules()) return {};
    return [loaded](const std::string& rel) { return loaded->ignored(QString::fromStdString(rel)); };
  };
  return rules;
}

}  // namespace ql
