#pragma once

#include "app/core/i18n/locale_code.h"
#include "app/l10n/app_localizations.h"

#include <memory>

namespace ql {

// The catalogue's localisation delegate: stateless, so every instance equals
// every other and a rebuilt view tree never reloads an unchanged language.
class AppLocalizationsDelegate {
 public:
  // True when the locale's canonical language is one of the 15.
  bool isSupported(const LocaleCode& locale) const;
  // The catalogue lookupAppLocalizations gives; never waits.
  std::shared_ptr<const AppLocalizations> load(const LocaleCode& locale) const;
  bool shouldReload(const AppLocalizationsDelegate& /*previous*/) const { return false; }
};

}  // namespace ql
