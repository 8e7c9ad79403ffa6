#include "app/core/i18n/plural_rules.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

constexpr unsigned bit(PluralCategory c) { return 1u << static_cast<unsigned>(c); }
constexpr unsigned kOneOther = bit(PluralCategory::one) | bit(PluralCategory::other);
constexpr unsigned kSlavic =
    bit(PluralCategory::one) | bit(PluralCategory::few) | bit(PluralCategory::many) | bit(PluralCategory::other);
constexpr unsigned kArabic = bit(PluralCategory::zero) | bit(PluralCategory::one) | bit(PluralCategory::two) |
                             bit(PluralCategory::few) | bit(PluralCategory::many) | bit(PluralCategory::other);

TEST(PluralRulesTest, FormChoice) {
  struct Case {
    const char* lang;
    qint64 n;
    unsigned given;
    PluralCategory expected;
  };
  using P = PluralCategory;
  const Case cases[] = {
      {"ru", 1, kSlavic, P::one},
      {"ru", 21, kSlavic, P::one},
      {"ru", 2, kSlavic, P::few},
      {"ru", 3, kSlavic, P::few},
      {"ru", 0, kSlavic, P::many},
      {"ru", 5, kSlavic, P::many},
      {"ru", 11, kSlavic, P::many},
      {"ru", 111, kSlavic, P::many},
      {"ru", -1, kSlavic, P::one},
      {"en", 1, kOneOther, P::one},
      {"en", 0, kOneOther, P::other},
      {"en", 2, kOneOther, P::other},
      // French counts 0 as "one" under CLDR.
      {"fr", 0, kOneOther, P::one},
      {"ar", 0, kArabic, P::zero},
      {"ar", 1, kArabic, P::one},
      {"ar", 2, kArabic, P::two},
      {"ar", 3, kArabic, P::few},
      {"ar", 11, kArabic, P::many},
      {"ar", 100, kArabic, P::other},
      // Explicit forms for 0, 1 and 2 come first where the text has them,
      // even when CLDR gives another category (English 0 is "other").
      {"en", 0, kOneOther | bit(P::zero), P::zero},
      {"ja", 2, bit(P::two) | bit(P::other), P::two},
      // A category the text lacks uses "other".
      {"ru", 5, kOneOther, P::other},
      {"ja", 1, bit(P::other), P::other},
      // Large numbers.
      {"ru", 1'000'000'000'001, kSlavic, P::one},
      // A language ICU does not know: "other".
      {"qq", 1, kOneOther, P::one},
      {"qq", 5, kOneOther, P::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choosePluralForm(c.lang, c.n, c.given), c.expected) << c.lang << " " << c.n;
  }
}

}  // namespace
}  // namespace ql
