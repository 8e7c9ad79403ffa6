#pragma once

#include "app/core/i18n/locale_code.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ql {

// Which of the catalogue's languages is in force: the default-language rule,
// the languages' native names and the order of the language picker.
class AppLocales {
 public:
  // The catalogue's languages in preference order (matching and the picker):
  // ru en de fr es it pt tr uk be kk zh ja ko ar.
  static const std::vector<std::string>& available();
  // True when the canonical form of `code` is one of them.
  static bool isAvailable(std::string_view code);

  // The default language for a locale: Russian for the countries RU, UA, KZ
  // and BY and for the languages ru, uk, be and kk; else the first of
  // `available` with the locale's language; else English. Codes are compared
  // in canonical form.
  static std::string resolve(const LocaleCode& locale);
  static std::string resolve(const LocaleCode& locale, const std::vector<LocaleCode>& available);

  // The language's own name for itself ("Deutsch"); any other code is shown
  // as its canonical code.
  static std::string name(std::string_view code);

  // The 15 languages in the order the picker lists them for this platform
  // locale: the default language and the locale's own languages first.
  static std::vector<std::string> choices(const LocaleCode& platform);

  // The language the view tree shows: the stored choice when it is one of the
  // 15 languages, else the default language of the platform's locale (of
  // English when the platform reports none). Always one of the 15, so a
  // stored code the catalogue lacks (the account service may set any) cannot
  // leave the application without texts.
  static std::string inForce(const std::optional<std::string>& stored, const std::optional<LocaleCode>& platform);
};

}  // namespace ql
