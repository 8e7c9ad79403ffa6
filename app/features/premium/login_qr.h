#pragma once

#include <QString>

#include <optional>

// The sign-in QR code: the text another device scans to sign in with this
// account, "quilvpn://login?u=<login>[&p=<password>]". It carries the
// password in plain text on purpose: one scan signs the other device in.
namespace ql {

struct LoginQr {
  QString login;
  QString password;  // empty when the code carries the login alone

  bool operator==(const LoginQr&) const = default;
};

// The account's login: its e-mail up to the first "@", the whole e-mail when
// it has none.
QString loginOfEmail(const QString& email);

// The code's text. Each value is written as a query component: ASCII
// letters, digits and "-", ".", "_", "~" as they are, a space as "+", every
// other UTF-8 byte as "%" and two upper-case hex digits. "p" is left out
// when `password` is empty.
QString buildLoginQrPayload(const QString& login, const QString& password);

// The login and password of a sign-in code, or nothing when `text` is not
// one: after trimming it must be a URI of the scheme "quilvpn" and the host
// "login" (in any letter case) whose decoded "u" is not empty; "p" may be
// absent (empty password); other parameters are ignored. Never throws.
std::optional<LoginQr> parseLoginQr(const QString& text);

// A password to offer for the code: 12 characters drawn uniformly, with the
// system's cryptographically secure generator, from the 56 letters and
// digits that cannot be mistaken for one another (no 0, 1, l, o, I, O).
QString randomPassword();
inline constexpr char kPasswordAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr int kRandomPasswordLength = 12;

}  // namespace ql
