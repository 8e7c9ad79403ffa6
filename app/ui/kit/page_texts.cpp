#include "app/ui/kit/page_texts.h"

#include "app/l10n/app_texts.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "app/ui/kit/view_setup.h"

#include <QQmlEngine>
#include <QQuickItem>

namespace ql {

const AppLocalizations& pageTexts(const QQuickItem* page) {
  if (QQmlEngine* engine = page != nullptr ? qmlEngine(page) : nullptr) {
    return TextsSource::of(*engine)->texts().catalogue();
  }
  static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(LocaleCode{"en", {}, {}});
  return *english;
}

}  // namespace ql
