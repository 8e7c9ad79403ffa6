#include "app/ui/kit/page_texts.h"

#include "app/l10n/app_texts.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "app/ui/kit/view_setup.h"

#include <QQmlEngine>
#include <QQuickItem>

namespace ql {

namespace {

// The catalogue the page's engine shows (its `Texts`), or null for a page
// in no engine.
const AppTexts* shownTexts(const QQuickItem* page) {
  QQmlEngine* engine = page != nullptr ? qmlEngine(page) : nullptr;
  return engine != nullptr ? &TextsSource::of(*engine)->texts() : nullptr;
}

}  // namespace

const AppLocalizations& pageTexts(const QQuickItem* page) {
  if (const AppTexts* texts = shownTexts(page)) return texts->catalogue();
  static const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(LocaleCode{"en", {}, {}});
  return *english;
}

const AppTexts& pageTextObject(const QQuickItem* page) {
  if (const AppTexts* texts = shownTexts(page)) return *texts;
  // Never destroyed: a QObject that outlived the application object would
  // be torn down after Qt's own statics.
  static const AppTexts* const english =
      new AppTexts(std::shared_ptr<const AppLocalizations>(lookupAppLocalizations(LocaleCode{"en", {}, {}})));
  return *english;
}

}  // namespace ql
