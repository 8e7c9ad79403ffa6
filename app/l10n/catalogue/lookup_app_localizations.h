#pragma once

#include "app/core/i18n/locale_code.h"
#include "app/l10n/app_localizations.h"

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ql {

// Asked for a language the catalogue does not have.
class UnsupportedLocaleError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A new catalogue for the locale's language; country, script and variant do
// not count (pt_BR and pt_PT give Portuguese, zh_TW the one Chinese set). The
// language code is taken in canonical form ("iw" is "he"). Throws
// UnsupportedLocaleError for any language but the 15.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const LocaleCode& locale);

// The locales the catalogue supports: the 15 bare languages in the order
// ar, be, de, en, es, fr, it, ja, kk, ko, pt, ru, tr, uk, zh.
std::vector<LocaleCode> supportedLocales();

// The catalogue for code outside the view tree (the tray texts, the floating
// buttons' hints, the capture tools): the stored choice, else the platform's
// locale, else English; a language the catalogue lacks gives English too. Made
// anew for each use, so a change of language shows at the next use.
std::unique_ptr<AppLocalizations> appLocalizationsOutsideViews(const std::optional<std::string>& storedChoice,
                                                               const std::optional<LocaleCode>& platform);

}  // namespace ql
