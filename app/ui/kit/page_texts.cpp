#include "app/ui/kit/page_texts.h"

#include "app/l10n/app_texts.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"

#include <QQmlContext>
#include <QQuickItem>

namespace ql {

namespace {

const AppTexts* shownTexts(const QQuickItem* page) {
  QQmlContext* context = page != nullptr ? qmlContext(page) : nullptr;
  if (context == nullptr) return nullptr;
  return qobject_cast<AppTexts*>(context->contextProperty(QStringLiteral("texts")).value<QObject*>());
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
