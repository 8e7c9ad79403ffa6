#include "app/ui/kit/page_texts.h"

#include "app/l10n/app_texts.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"

#include <QQmlContext>
#include <QQuickItem>

namespace ql {

const AppLocalizations& pageTexts(const QQuickItem* page) {
  QQmlContext* context = page != nullptr ? qmlContext(page) : nullptr;
  if (context != nullptr) {
    if (auto* texts = qobject_cast<AppTexts*>(context->contextProperty(QStringLiteral("texts")).value<QObject*>())) {
      return texts->catalogue();
    }
  }
  static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(LocaleCode{"en", {}, {}});
  return *english;
}

}  // namespace ql
