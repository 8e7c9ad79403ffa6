#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

namespace ql {

// Kinds of biometrics an authenticator may have enrolled.
enum class BiometricKind { fingerprint, face, iris, strong, weak };

// How an authentication request is to be made.
struct AuthenticationOptions {
  // The platform shows no error dialogs of its own.
  bool useErrorDialogs = false;
  // The request survives the application going to the background.
  bool stickyAuth = true;
  // The request counts as a sensitive transaction.
  bool sensitiveTransaction = true;
  // Device credentials (a password or PIN of the system) are accepted, not
  // only biometrics.
  bool biometricOnly = false;
};

// The operating system's own way of confirming that the user is present
// (Windows Hello there; polkit's authentication agent here). The app lock
// asks it four questions; each answers false, empty or throws when the
// platform has no such authenticator.
class SystemAuthenticator {
 public:
  virtual ~SystemAuthenticator() = default;
  // Whether the device can authenticate its user at all.
  virtual QCoro::Task<bool> isDeviceSupported() = 0;
  // Whether it can check biometrics (or the system's own credentials).
  virtual QCoro::Task<bool> canCheckBiometrics() = 0;
  virtual QCoro::Task<std::vector<BiometricKind>> enrolledBiometrics() = 0;
  // Asks the user; true when the system confirmed them. `reason` is shown
  // by the system prompt where the platform lets the caller choose it.
  virtual QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions options) = 0;
};

// The authenticator of a platform that has none: every answer is no.
class NoSystemAuthenticator final : public SystemAuthenticator {
 public:
  QCoro::Task<bool> isDeviceSupported() override { co_return false; }
  QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
  QCoro::Task<std::vector<BiometricKind>> enrolledBiometrics() override { co_return std::vector<BiometricKind>{}; }
  QCoro::Task<bool> authenticate(QString, AuthenticationOptions) override { co_return false; }
};

}  // namespace ql
