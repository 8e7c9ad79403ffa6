#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLocale;

namespace ql {

// A locale as the language rules see it: a language code, and optionally a
// script and a country. Unlike QLocale it keeps any well-formed code, also
// for languages and countries Qt has no data for (en_UA, uk_PL), which the
// default-language rule must still tell apart.
struct LocaleCode {
  std::string language;  // lower case, 2-3 or 5-8 letters
  std::string script;    // title case, 4 letters, or empty
  std::string country;   // upper case, 2 letters or 3 digits, or empty

  // "en_US", "en-us", "zh_Hant_TW", "de_DE.UTF-8@euro"; nothing for text that
  // is not a locale, and for "C" and "POSIX" (no language at all).
  static std::optional<LocaleCode> parse(std::string_view text);
  static LocaleCode fromQLocale(const QLocale& locale);

  // The same locale with deprecated language and region codes replaced by
  // their current ones ("iw" -> "he", "in" -> "id", "mo" -> "ro"; "DD" -> "DE",
  // "ZR" -> "CD"), from the alias data of ICU's copy of CLDR.
  LocaleCode canonical() const;

  // "pt_BR", "zh_Hant_TW", "kk".
  std::string toString() const;

  bool operator==(const LocaleCode&) const = default;
};

// The canonical form of a bare language code ("iw" -> "he", "DE" -> "de"), or
// the empty text when `code` is not a well-formed language code.
std::string canonicalLanguageCode(std::string_view code);

// The platform's locale for messages from the environment the way the C
// library reads it (LC_ALL, then LC_MESSAGES, then LANG); nothing when none is
// set or it is "C"/"POSIX". `getenv` is injectable for tests.
std::optional<LocaleCode> platformLocale(const std::function<const char*(const char*)>& getenv = nullptr);

}  // namespace ql
