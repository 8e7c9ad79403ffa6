#include "app/core/network/device_name.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

const QString kClient = QStringLiteral("6f1c2a8e-1111-4222-8333-944455556666");

TEST(DeviceName, Pick) {
  struct Case {
    const char* name;
    QString candidate;
    QString computer;
    QString expected;
  };
  const QString long80(80, QLatin1Char('x'));
  // An emoji is two UTF-16 units; one straddling the limit must not be halved.
  const QString x63(63, QLatin1Char('x'));
  const QString emojiAtLimit = x63 + QStringLiteral("\U0001F600tail");
  const QString emojiInside = QString(62, QLatin1Char('x')) + QStringLiteral("\U0001F600tail");
  const Case cases[] = {
      {"PairAtLimitKeptWhole", emojiAtLimit, QString(), x63},
      {"PairInsideLimit", emojiInside, QString(), emojiInside.left(64)},
      {"Candidate", QStringLiteral("  Анна  "), QStringLiteral("DESKTOP-1"), QStringLiteral("Анна")},
      {"LongCandidate", long80, QString(), QString(64, QLatin1Char('x'))},
      {"LocalhostFallsToComputer", QStringLiteral(" LOCALHOST "), QStringLiteral("DESKTOP-1"),
       QStringLiteral("DESKTOP-1")},
      {"LocalhostNoComputer", QStringLiteral(" LocalHost "), QString(), QStringLiteral("Quillon Link 6f1c")},
      {"BlankNoComputer", QStringLiteral("   "), QString(), QStringLiteral("Quillon Link 6f1c")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pickDeviceName(kClient, c.candidate, [&] { return c.computer; }), c.expected);
  }
  EXPECT_EQ(defaultDeviceName(QStringLiteral("ab"), [] { return QString(); }), QStringLiteral("Quillon Link ab"));
}

TEST(DeviceName, ComputerNameCleaning) {
  EXPECT_EQ(computerNameFrom(QStringLiteral("  DESKTOP-7 ")), QStringLiteral("DESKTOP-7"));
  EXPECT_EQ(computerNameFrom(QStringLiteral("localhost")), QString());
  EXPECT_EQ(computerNameFrom(QStringLiteral("LOCALHOST")), QString());
  EXPECT_EQ(computerNameFrom(QStringLiteral(" \t")), QString());
  EXPECT_EQ(computerNameFrom(QString(70, QLatin1Char('h'))), QString(64, QLatin1Char('h')));
  EXPECT_EQ(computerNameFrom(QString(63, QLatin1Char('h')) + QStringLiteral("\U0001F600")),
            QString(63, QLatin1Char('h')));
}

TEST(DeviceName, AutomaticNames) {
  struct Case {
    QString name;
    bool automatic;
  };
  const Case cases[] = {
      {QStringLiteral("Quillon Link 6f1c"), true}, {QStringLiteral("   QuilVPN ab12"), true},
      {QStringLiteral("Quillon VPN ab12"), true},  {QStringLiteral("QuilVPN"), false},
      {QStringLiteral("QuilVPN "), false},  // trimmed, the blank of the prefix is gone
      {QStringLiteral("QuilVPNab12"), false},      {QStringLiteral("Anna's laptop"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isAutoDeviceName(c.name), c.automatic) << c.name.toStdString();
  }
}

}  // namespace
}  // namespace ql
