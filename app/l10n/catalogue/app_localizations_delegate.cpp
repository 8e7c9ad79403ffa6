#include "app/l10n/catalogue/app_localizations_delegate.h"

#include "app/l10n/catalogue/lookup_app_localizations.h"

namespace ql {

bool AppLocalizationsDelegate::isSupported(const LocaleCode& locale) const {
  const std::string language = locale.canonical().language;
  for (auto code : kCatalogueLanguages) {
    if (code == language) return true;
  }
  return false;
}

std::shared_ptr<const AppLocalizations> AppLocalizationsDelegate::load(const LocaleCode& locale) const {
  return lookupAppLocalizations(locale);
}

}  // namespace ql
