/*
 * Picks the plural form of a message for a count. choosePluralForm tries the exact counts first
 * and then asks pluralCategory, which maps the keyword of ICU's rules to the enum. The rules come
 * from a cache shared by all threads.
 */
#include "app/core/i18n/plural_rules.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ql {

namespace {

constexpr unsigned bit(PluralCategory c) { return 1u << static_cast<unsigned>(c); }

// Building ICU's rules reads its data; keep one set per language for the
// life of the program (there are at most a handful of languages).
const icu::PluralRules* rulesFor(std::string_view localeName) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::PluralRules>, std::less<>> cache;
  // Held while the rules are built as well, so two threads cannot build the same language twice.
  // The pointer returned stays valid after unlocking because entries are never erased.
  std::lock_guard lock(mutex);
  auto it = cache.find(localeName);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(std::string(localeName).c_str()), status));
    // A failure is cached as null, so it is not retried; pluralCategory then answers "other".
    if (U_FAILURE(status)) rules.reset();
    it = cache.emplace(std::string(localeName), std::move(rules)).first;
  }
  return it->second.get();
}

}  // namespace

PluralCategory pluralCategory(std::string_view localeName, qint64 n) {
  const icu::PluralRules* rules = rulesFor(localeName);
  if (!rules) return PluralCategory::other;
  // Larger counts go through the double overload, since narrowing them to 32 bits would change the
  // digits the rules look at.
  const icu::UnicodeString keyword = (n >= INT32_MIN && n <= INT32_MAX) ? rules->select(static_cast<int32_t>(n))
                                                                        : rules->select(static_cast<double>(n));
  static const std::pair<const char16_t*, PluralCategory> names[] = {
      {u"zero", PluralCategory::zero}, {u"one", PluralCategory::one},   {u"two", PluralCategory::two},
      {u"few", PluralCategory::few},   {u"many", PluralCategory::many},
  };
  for (const auto& [name, category] : names) {
    if (keyword == icu::UnicodeString(name)) return category;
  }
  return PluralCategory::other;
}

PluralCategory choosePluralForm(std::string_view localeName, qint64 n, unsigned givenForms) {
  if (n == 0 && (givenForms & bit(PluralCategory::zero))) return PluralCategory::zero;
  if (n == 1 && (givenForms & bit(PluralCategory::one))) return PluralCategory::one;
  if (n == 2 && (givenForms & bit(PluralCategory::two))) return PluralCategory::two;
  // For Russian with the forms one, few and other (2 + 8 + 32 = 42), 21 gives one and 2 gives few,
  // while 5 is many, which is not given, and falls to other. That fallback is not checked against
  // givenForms.
  const PluralCategory c = pluralCategory(localeName, n);
  return (givenForms & bit(c)) ? c : PluralCategory::other;
}

}  // namespace ql
