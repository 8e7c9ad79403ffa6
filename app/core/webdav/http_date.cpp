/*
 * Reads an HTTP date by splitting it into words and telling the three forms apart by word count, a
 * closing "GMT" and the comma after the weekday. Each form picks out its own words and hands them
 * to one shared builder, which checks the values and makes the UTC result. The small parsers
 * report bad text as 0 or -1, and the builder turns these into none.
 */
#include "app/core/webdav/http_date.h"

#include <QList>
#include <QString>

#include <array>

namespace ql {
namespace {

int monthOf(QStringView name) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i) {
    if (name.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0) return i + 1;
  }
  return 0;
}

// Digits only, at most `maxDigits` of them; -1 otherwise.
int number(QStringView text, int maxDigits) {
  // The length cap also keeps the sum far from overflowing, as the callers ask for four digits at
  // most.
  if (text.isEmpty() || text.size() > maxDigits) return -1;
  int value = 0;
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

std::optional<QTime> timeOf(QStringView text) {
  const auto parts = text.split(QLatin1Char(':'));
  if (parts.size() != 3 || parts[0].size() != 2 || parts[1].size() != 2 || parts[2].size() != 2) {
    return std::nullopt;
  }
  const int h = number(parts[0], 2), m = number(parts[1], 2), s = number(parts[2], 2);
  // 60 is a leap second; it reads as the last second of the minute.
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 60) return std::nullopt;
  return QTime(h, m, s == 60 ? 59 : s);
}

std::optional<QDateTime> make(int year, int month, int day, QStringView time) {
  // Catches the failure values of the parsers: 0 for an unknown month, -1 for an unreadable day or
  // year.
  if (month == 0 || day < 1 || year < 0) return std::nullopt;
  const QDate date(year, month, day);
  // Refuses days the month does not have, such as 31 February.
  if (!date.isValid()) return std::nullopt;
  const auto t = timeOf(time);
  if (!t) return std::nullopt;
  return QDateTime(date, *t, Qt::UTC);
}

}  // namespace

std::optional<QDateTime> parseHttpDate(QStringView text, int currentYear) {
  const QString trimmed = text.trimmed().toString();
  // asctime pads a one-digit day with a second space; skipping empty parts keeps that form at five
  // words.
  const auto words = QStringView(trimmed).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.isEmpty()) return std::nullopt;
  const bool gmt = words.back() == QLatin1String("GMT");
  // RFC 1123: "Sun," "06" "Nov" "1994" "08:49:37" "GMT"
  if (words.size() == 6 && gmt && words[0].endsWith(QLatin1Char(','))) {
    if (words[1].size() > 2 || words[3].size() != 4) return std::nullopt;
    return make(number(words[3], 4), monthOf(words[2]), number(words[1], 2), words[4]);
  }
  // RFC 850: "Sunday," "06-Nov-94" "08:49:37" "GMT"
  if (words.size() == 4 && gmt && words[0].endsWith(QLatin1Char(','))) {
    const auto dmy = words[1].split(QLatin1Char('-'));
    if (dmy.size() != 3 || dmy[0].size() != 2 || dmy[2].size() != 2) return std::nullopt;
    const int yy = number(dmy[2], 2);
    if (yy < 0) return std::nullopt;
    // With currentYear 2025, "94" first gives 2094, which is past 2075 and becomes 1994, while
    // "30" stays 2030.
    int year = currentYear - currentYear % 100 + yy;
    if (year > currentYear + 50) year -= 100;
    return make(year, monthOf(dmy[1]), number(dmy[0], 2), words[2]);
  }
  // asctime: "Sun" "Nov" "6" "08:49:37" "1994"
  if (words.size() == 5 && !gmt) {
    if (words[2].size() > 2 || words[4].size() != 4) return std::nullopt;
    return make(number(words[4], 4), monthOf(words[1]), number(words[2], 2), words[3]);
  }
  return std::nullopt;
}

std::optional<QDateTime> parseHttpDate(QStringView text) {
  // The current year matters only for the two-digit form.
  return parseHttpDate(text, QDateTime::currentDateTimeUtc().date().year());
}

}  // namespace ql
