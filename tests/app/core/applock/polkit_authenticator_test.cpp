#include "app/core/applock/polkit_authenticator.h"

#include "tests/support/coro_wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::waitFor;

// Stand-ins for pkaction and pkcheck (no polkit daemon answers here): each
// writes its arguments, one a line, beside itself and exits with the given
// status.
class PolkitTest : public ::testing::Test {
 protected:
  QString standIn(const QString& name, int status) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.args'\nexit %2\n").arg(path).arg(status).toUtf8());
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  QStringList argumentsOf(const QString& path) {
    QFile file(path + ".args");
    if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("<not run>")};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  PolkitAuthenticator::Options options(int pkactionStatus, int pkcheckStatus) {
    PolkitAuthenticator::Options o;
    o.pkaction = standIn("pkaction", pkactionStatus);
    o.pkcheck = standIn("pkcheck", pkcheckStatus);
    o.actionId = QStringLiteral("org.quillon.link.unlock");
    o.runsAsRoot = false;
    return o;
  }

  QTemporaryDir dir_;
};

// Supported exactly when polkit knows the action; a missing program or root
// is a no.
TEST_F(PolkitTest, IsSupportedWhenPolkitKnowsTheAction) {
  {
    PolkitAuthenticator known(options(0, 0));
    EXPECT_TRUE(waitFor(known.isDeviceSupported()));
    EXPECT_TRUE(waitFor(known.canCheckBiometrics()));
    EXPECT_TRUE(waitFor(known.enrolledBiometrics()).empty());
    EXPECT_EQ(argumentsOf(dir_.filePath("pkaction")), (QStringList{"--action-id", "org.quillon.link.unlock"}));
  }
  {
    PolkitAuthenticator unknown(options(1, 0));
    EXPECT_FALSE(waitFor(unknown.isDeviceSupported()));
    EXPECT_FALSE(waitFor(unknown.canCheckBiometrics()));
  }
  {
    PolkitAuthenticator::Options o = options(0, 0);
    o.pkaction = dir_.filePath("no-such-program");
    PolkitAuthenticator missing(o);
    EXPECT_FALSE(waitFor(missing.isDeviceSupported()));
  }
  {
    PolkitAuthenticator::Options o = options(0, 0);
    o.runsAsRoot = true;
    QFile::remove(dir_.filePath("pkaction.args"));
    PolkitAuthenticator root(o);
    EXPECT_FALSE(waitFor(root.isDeviceSupported()));
    EXPECT_EQ(argumentsOf(dir_.filePath("pkaction")), QStringList{"<not run>"});
  }
}

// pkcheck asks about this very process, with the agent's prompt allowed;
// only its success confirms the user (1: refused, 3: dismissed, 127: error).
TEST_F(PolkitTest, AuthenticatesThisProcessThroughPkcheck) {
  for (const auto& [status, confirmed] :
       std::vector<std::pair<int, bool>>{{0, true}, {1, false}, {3, false}, {127, false}}) {
    SCOPED_TRACE(status);
    PolkitAuthenticator authenticator(options(0, status));
    EXPECT_EQ(waitFor(authenticator.authenticate(QStringLiteral("Unlock"), {})), confirmed);
    EXPECT_EQ(argumentsOf(dir_.filePath("pkcheck")),
              (QStringList{"--action-id", "org.quillon.link.unlock", "--process",
                           QString::number(QCoreApplication::applicationPid()), "--allow-user-interaction"}));
  }
}

TEST_F(PolkitTest, RefusesWithoutAskingWhereItCannotVouchForTheUser) {
  PolkitAuthenticator::Options o = options(0, 0);
  AuthenticationOptions biometricOnly;
  biometricOnly.biometricOnly = true;
  EXPECT_FALSE(waitFor(PolkitAuthenticator(o).authenticate(QStringLiteral("Unlock"), biometricOnly)));
  o.runsAsRoot = true;
  EXPECT_FALSE(waitFor(PolkitAuthenticator(o).authenticate(QStringLiteral("Unlock"), {})));
  EXPECT_EQ(argumentsOf(dir_.filePath("pkcheck")), QStringList{"<not run>"});
}

}  // namespace
}  // namespace ql
