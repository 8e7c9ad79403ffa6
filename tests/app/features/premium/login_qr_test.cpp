// The sign-in QR payload: what another device scans, written and read back.
#include "app/features/premium/login_qr.h"

#include "tests/support/qt_print.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace ql {
namespace {

// Each row is checked both ways, so the writer and the reader cannot drift apart without a
// failure. The literal payloads fix the format as well, which a round trip alone would not.
TEST(LoginQr, PayloadWritesEachValueAsAQueryComponent) {
  struct Case {
    const char* name;
    QString login;
    QString password;
    QString payload;
  };
  // A plus must be written as %2B because a bare "+" stands for a blank. Other text is escaped
  // byte by byte in UTF-8: the four Cyrillic letters take two bytes each and give eight escapes,
  // and the key sign, two QChars in a QString, gives four.
  const std::vector<Case> cases = {
      {"login only", "anna", "", "quilvpn://login?u=anna"},
      {"with password", "anna", "Xk7mPq2Rt9Wz", "quilvpn://login?u=anna&p=Xk7mPq2Rt9Wz"},
      {"dot kept, plus escaped", "anna.smith+vpn", "", "quilvpn://login?u=anna.smith%2Bvpn"},
      {"unreserved kept", "a-b_c~d.e", "", "quilvpn://login?u=a-b_c~d.e"},
      {"space as plus", "anna", " two words ", "quilvpn://login?u=anna&p=+two+words+"},
      {"reserved escaped", "x", "a&b=c?d/e#f%g@h", "quilvpn://login?u=x&p=a%26b%3Dc%3Fd%2Fe%23f%25g%40h"},
      {"cyrillic as UTF-8 bytes", "анна", "", "quilvpn://login?u=%D0%B0%D0%BD%D0%BD%D0%B0"},
      {"outside the BMP", "x", "🔑", "quilvpn://login?u=x&p=%F0%9F%94%91"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildLoginQrPayload(c.login, c.password), c.payload);
    // Whatever was written reads back as it was.
    EXPECT_EQ(parseLoginQr(c.payload), (LoginQr{c.login, c.password}));
  }
}

TEST(LoginQr, ParseReadsOnlySignInCodes) {
  struct Case {
    const char* name;
    QString text;
    // Without a value the text is not a sign-in code. A missing password is no reason for that and
    // comes back as an empty string.
    std::optional<LoginQr> expected;
  };
  // The login has to be there and not empty, while the password may be missing or empty.
  // "quilvpn:login" fails because without the slashes "login" is a path and not a host, and %FF
  // because that byte never occurs in UTF-8.
  const std::vector<Case> cases = {
      {"blanks around, no p", "  quilvpn://login?u=anna \n", LoginQr{"anna", ""}},
      {"scheme and host in capitals", "QUILVPN://LOGIN?u=anna&p=x", LoginQr{"anna", "x"}},
      {"plus is a space", "quilvpn://login?u=a+b&p=c%2Bd", LoginQr{"a b", "c+d"}},
      {"other parameters ignored", "quilvpn://login?x=1&u=anna&v=2", LoginQr{"anna", ""}},
      {"empty p is no password", "quilvpn://login?u=anna&p=", LoginQr{"anna", ""}},
      {"p without u", "quilvpn://login?p=secret", std::nullopt},
      {"empty u", "quilvpn://login?u=&p=secret", std::nullopt},
      {"another scheme", "https://login?u=anna", std::nullopt},
      {"another host", "quilvpn://logon?u=anna", std::nullopt},
      {"host as a path", "quilvpn:login?u=anna", std::nullopt},
      {"not a URI", "anna secret", std::nullopt},
      {"empty", "", std::nullopt},
      {"escape that is not UTF-8", "quilvpn://login?u=%FF", std::nullopt},
      {"a link code of the service", "quillon-link:100001", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseLoginQr(c.text), c.expected);
  }
}

// The cut is at the first "@", so "a@b@c" gives "a". Text without one is returned whole, and an
// address that starts with it gives an empty login.
TEST(LoginQr, LoginIsTheEmailBeforeTheFirstAt) {
  EXPECT_EQ(loginOfEmail("anna.smith+vpn@mail.test"), "anna.smith+vpn");
  EXPECT_EQ(loginOfEmail("user-4821"), "user-4821");
  EXPECT_EQ(loginOfEmail("a@b@c"), "a");
  EXPECT_EQ(loginOfEmail("@mail.test"), "");
}

TEST(LoginQr, RandomPasswordsUseTheUnambiguousAlphabetEvenly) {
  const QString alphabet = QString::fromLatin1(kPasswordAlphabet);
  // Latin letters in both cases and the digits make 62 characters; without the six that look
  // alike, 56 are left.
  ASSERT_EQ(alphabet.size(), 56);
  for (const QChar c : QStringLiteral("01lIoO")) EXPECT_FALSE(alphabet.contains(c)) << c.toLatin1();
  std::map<QChar, int> seen;
  QStringList drawn;
  const int kDraws = 2000;
  for (int i = 0; i < kDraws; ++i) {
    const QString p = randomPassword();
    ASSERT_EQ(p.size(), 12);
    for (const QChar c : p) {
      ASSERT_TRUE(alphabet.contains(c)) << p;
      ++seen[c];
    }
    drawn << p;
  }
  // Every character turns up, none far more often than the others
  // (expected 2000 * 12 / 56, about 429 each).
  EXPECT_EQ(seen.size(), 56u);
  // With a mean near 429 the count of one character varies by about 20 (standard deviation), so
  // both bounds lie more than six deviations away. A fair generator practically never fails here.
  for (const auto& [c, n] : seen) {
    EXPECT_GT(n, 300) << c.toLatin1();
    EXPECT_LT(n, 570) << c.toLatin1();
  }
  drawn.removeDuplicates();
  // Twelve characters out of 56 allow about 9.5e20 passwords, so a repeat within 2000 draws points
  // to a broken generator and not to chance.
  EXPECT_EQ(drawn.size(), kDraws);
}

}  // namespace
}  // namespace ql
