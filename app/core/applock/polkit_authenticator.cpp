#include "app/core/applock/polkit_authenticator.h"

#include <QCoreApplication>
#include <QCoro/QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <unistd.h>

namespace ql {
namespace {

// Runs `program` to its end; true when it exited normally with status 0.
// A program that does not start, or runs past `limitMs`, counts as a no
// (and is killed).
QCoro::Task<bool> succeeds(QString program, QStringList arguments, int limitMs) {
  // A program that is not there fails at once (QProcess would only say so
  // when the wait for its start runs out).
  const QString resolved = program.contains('/') ? (QFileInfo(program).isExecutable() ? program : QString())
                                                 : QStandardPaths::findExecutable(program);
  if (resolved.isEmpty()) co_return false;
  QProcess process;
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  const bool started = co_await qCoro(process).start(resolved, arguments, QIODevice::ReadOnly, std::chrono::seconds(5));
  if (!started) co_return false;
  const bool finished = co_await qCoro(process).waitForFinished(limitMs);
  if (!finished) {
    process.kill();
    process.waitForFinished(1000);
    co_return false;
  }
  const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  co_return ok;
}

}  // namespace

PolkitAuthenticator::PolkitAuthenticator() : PolkitAuthenticator(Options{}) {}
PolkitAuthenticator::PolkitAuthenticator(Options options) : options_(std::move(options)) {}

bool PolkitAuthenticator::defaultRunsAsRoot() { return ::geteuid() == 0; }

QCoro::Task<bool> PolkitAuthenticator::isDeviceSupported() {
  if (options_.runsAsRoot) {
    supported_ = false;
    co_return false;
  }
  QStringList arguments;
  arguments << QStringLiteral("--action-id") << options_.actionId;
  const bool known = co_await succeeds(options_.pkaction, arguments, options_.queryLimitMs);
  supported_ = known;
  co_return known;
}

QCoro::Task<bool> PolkitAuthenticator::canCheckBiometrics() {
  // Where polkit answers, its agent checks the user's own credentials.
  const bool can = supported_;
  co_return can;
}

QCoro::Task<std::vector<BiometricKind>> PolkitAuthenticator::enrolledBiometrics() {
  co_return std::vector<BiometricKind>{};
}

QCoro::Task<bool> PolkitAuthenticator::authenticate(QString reason, AuthenticationOptions options) {
  Q_UNUSED(reason);
  if (options_.runsAsRoot || options.biometricOnly) co_return false;
  QStringList arguments;
  arguments << QStringLiteral("--action-id") << options_.actionId << QStringLiteral("--process")
            << QString::number(QCoreApplication::applicationPid()) << QStringLiteral("--allow-user-interaction");
  const bool confirmed = co_await succeeds(options_.pkcheck, arguments, options_.promptLimitMs);
  co_return confirmed;
}

}  // namespace ql
