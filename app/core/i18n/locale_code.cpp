#include "app/core/i18n/locale_code.h"

#include <QLocale>

#include <unicode/locid.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ql {

namespace {

bool allOf(std::string_view s, bool (*pred)(char)) { return std::all_of(s.begin(), s.end(), pred); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool isLanguage(std::string_view s) {
  return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) && allOf(s, isAlpha);
}

}  // namespace

std::optional<LocaleCode> LocaleCode::parse(std::string_view text) {
  // POSIX form: language[_territory][.codeset][@modifier]; the codeset and
  // modifier say nothing about the language.
  text = text.substr(0, text.find_first_of(".@"));
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t sep = text.find_first_of("_-", start);
    parts.push_back(text.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  if (!isLanguage(parts[0]) || lower(parts[0]) == "posix") return std::nullopt;
  LocaleCode code;
  code.language = lower(parts[0]);
  size_t i = 1;
  if (i < parts.size() && parts[i].size() == 4 && allOf(parts[i], isAlpha)) {
    code.script = lower(parts[i]);
    code.script[0] = static_cast<char>(code.script[0] - 'a' + 'A');
    ++i;
  }
  if (i < parts.size() &&
      ((parts[i].size() == 2 && allOf(parts[i], isAlpha)) || (parts[i].size() == 3 && allOf(parts[i], isDigit)))) {
    code.country = upper(parts[i]);
    ++i;
  }
  // Variants and extensions do not take part in any rule here.
  for (; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i].size() > 8 ||
        !std::all_of(parts[i].begin(), parts[i].end(), [](char c) { return isAlpha(c) || isDigit(c); })) {
      return std::nullopt;
    }
  }
  return code;
}

LocaleCode LocaleCode::fromQLocale(const QLocale& locale) {
  // name() keeps the territory even where it is the language's likely one
  // (bcp47Name() says "uk" for uk_UA), and the territory matters here. The
  // script, which no rule uses, is left out.
  return parse(locale.name().toStdString()).value_or(LocaleCode{"en", "", ""});  // "C": English
}

LocaleCode LocaleCode::canonical() const {
  icu::Locale canon = icu::Locale::createCanonical(toString().c_str());
  if (canon.isBogus() || !isLanguage(canon.getLanguage())) return *this;
  LocaleCode out;
  out.language = canon.getLanguage();
  out.script = canon.getScript();
  out.country = canon.getCountry();
  return out;
}

std::string LocaleCode::toString() const {
  std::string s = language;
  if (!script.empty()) s += "_" + script;
  if (!country.empty()) s += "_" + country;
  return s;
}

std::string canonicalLanguageCode(std::string_view code) {
  if (!isLanguage(code)) return {};
  return LocaleCode{lower(code), "", ""}.canonical().language;
}

std::optional<LocaleCode> platformLocale(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv ? getenv(name) : std::getenv(name);
    if (!value || !*value) continue;
    // The first variable that is set decides, even when it names no language.
    return LocaleCode::parse(value);
  }
  return std::nullopt;
}

}  // namespace ql
