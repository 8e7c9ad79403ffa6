#include "app/l10n/catalogue/lookup_app_localizations.h"

namespace ql {

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const LocaleCode& locale) {
  if (auto catalogue = createAppLocalizations(locale.canonical().language)) return catalogue;
  throw UnsupportedLocaleError("AppLocalizations.delegate failed to load unsupported locale \"" + locale.toString() +
                               "\". Please report this problem together with a small sample application "
                               "and the configuration of the catalogue generator that produced it.");
}

std::vector<LocaleCode> supportedLocales() {
  std::vector<LocaleCode> out;
  for (auto code : kCatalogueLanguages) out.push_back({std::string(code), "", ""});
  return out;
}

std::unique_ptr<AppLocalizations> appLocalizationsOutsideViews(const std::optional<std::string>& storedChoice,
                                                               const std::optional<LocaleCode>& platform) {
  std::optional<LocaleCode> locale = platform;
  if (storedChoice) locale = LocaleCode::parse(*storedChoice);
  if (locale) {
    try {
      return lookupAppLocalizations(*locale);
    } catch (const UnsupportedLocaleError&) {
    }
  }
  return lookupAppLocalizations(LocaleCode{"en", "", ""});
}

}  // namespace ql
