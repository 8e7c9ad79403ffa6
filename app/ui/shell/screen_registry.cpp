#include "app/ui/shell/screen_registry.h"

namespace ql {

void ScreenRegistry::add(const char* pattern, ScreenFactory factory) {
  factories_[QString::fromLatin1(pattern)] = std::move(factory);
}

ScreenPage ScreenRegistry::make(const RouteMatch& match) const {
  auto it = factories_.find(match.pattern);
  if (it == factories_.end() || !it->second) return placeholderPage(match);
  return it->second(match);
}

ScreenPage placeholderPage(const RouteMatch& match) {
  ScreenPage page;
  page.qml = QUrl(QStringLiteral("qrc:/Quillon/Shell/PlaceholderPage.qml"));
  page.properties.insert(QStringLiteral("titleKey"), QString::fromLatin1(match.titleKey));
  page.properties.insert(QStringLiteral("location"), match.location);
  return page;
}

}  // namespace ql
