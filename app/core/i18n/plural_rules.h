#pragma once

#include <QtGlobal>

#include <string_view>

namespace ql {

// The plural categories of the Unicode CLDR, in this order; bit i of a form
// set stands for category i.
enum class PluralCategory { zero, one, two, few, many, other };

// The CLDR plural category of the integer n in the language `localeName`
// ("ru", "ar", ...), from ICU's plural rules; "other" for a language ICU does
// not know.
PluralCategory pluralCategory(std::string_view localeName, qint64 n);

// The form a plural message shows for n, given the set of forms its text has
// (bit i: category i): the counts 0, 1 and 2 take the zero, one and two forms
// first where the text has them; otherwise the CLDR category when the text
// has that form, else "other".
PluralCategory choosePluralForm(std::string_view localeName, qint64 n, unsigned givenForms);

}  // namespace ql
