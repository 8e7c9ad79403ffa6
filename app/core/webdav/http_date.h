#pragma once

#include <QDateTime>
#include <QStringView>

#include <optional>

namespace ql {

// An HTTP date in any of the three forms servers send (RFC 9110 5.6.7):
//   RFC 1123  "Sun, 06 Nov 1994 08:49:37 GMT"
//   RFC 850   "Sunday, 06-Nov-94 08:49:37 GMT"
//   asctime   "Sun Nov  6 08:49:37 1994"
// as a UTC date-time; none for anything else. The weekday is not checked. A
// two-digit year is the most recent year with those digits that is not more
// than 50 years after `currentYear`.
std::optional<QDateTime> parseHttpDate(QStringView text, int currentYear);
std::optional<QDateTime> parseHttpDate(QStringView text);

}  // namespace ql
