/*
 * Writes and reads the sign-in code's text and makes passwords to offer for it. Building
 * percent-encodes each value, so a "&" or "=" inside a login or password cannot split the query;
 * parsing decodes the query and reports a text that does not fit by returning nothing.
 */
#include "app/features/premium/login_qr.h"

#include "app/core/util/errors.h"
#include "app/core/util/uri.h"

#include <QRandomGenerator>

#include <cstdint>
#include <limits>

namespace ql {
namespace {

bool unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

QString queryComponent(const QString& value) {
  static const char hex[] = "0123456789ABCDEF";
  QString out;
  // Works on UTF-8 bytes, so one character may give several escapes: "é" becomes "%C3%A9", and "a
  // b@c" becomes "a+b%40c".
  for (const char c : value.toUtf8()) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(c)) {
      out += QLatin1Char(c);
    } else if (c == ' ') {
      out += QLatin1Char('+');
    } else {
      out += QLatin1Char('%');
      out += QLatin1Char(hex[byte >> 4]);
      out += QLatin1Char(hex[byte & 0xF]);
    }
  }
  return out;
}

}  // namespace

QString loginOfEmail(const QString& email) {
  const qsizetype at = email.indexOf(QLatin1Char('@'));
  return at < 0 ? email : email.left(at);
}

QString buildLoginQrPayload(const QString& login, const QString& password) {
  QString payload = QStringLiteral("quilvpn://login?u=") + queryComponent(login);
  if (!password.isEmpty()) payload += QStringLiteral("&p=") + queryComponent(password);
  return payload;
}

std::optional<LoginQr> parseLoginQr(const QString& text) {
  try {
    const std::string trimmed = text.trimmed().toStdString();
    const Uri uri = parseUri(trimmed);
    if (uri.scheme != "quilvpn" || uri.host != "login") return std::nullopt;
    const auto params = decodeFormQuery(uri.query);
    const auto u = params.find("u");
    if (u == params.end() || u->second.empty()) return std::nullopt;
    const auto p = params.find("p");
    LoginQr qr;
    qr.login = QString::fromStdString(u->second);
    if (p != params.end()) qr.password = QString::fromStdString(p->second);
    return qr;
  } catch (const FormatError&) {
    // Not a URI, or a value that is not UTF-8 once decoded.
    return std::nullopt;
  }
}

QString randomPassword() {
  // Less one for the terminating zero, which must never be drawn.
  constexpr std::uint32_t kSize = sizeof(kPasswordAlphabet) - 1;
  static_assert(kSize == 56);
  // Draws at or above the last whole multiple of the alphabet's size are
  // drawn again, so every character is exactly as likely.
  constexpr std::uint32_t kLimit = std::numeric_limits<std::uint32_t>::max() / kSize * kSize;
  QString out;
  while (out.size() < kRandomPasswordLength) {
    const std::uint32_t draw = QRandomGenerator::system()->generate();
    // The limit is 76695844 * 56 = 4294967264, so the top 32 of the 2^32 possible draws are
    // rejected. Kept, they would give the first 32 characters of the alphabet one extra chance
    // each.
    if (draw < kLimit) out += QLatin1Char(kPasswordAlphabet[draw % kSize]);
  }
  return out;
}

}  // namespace ql
