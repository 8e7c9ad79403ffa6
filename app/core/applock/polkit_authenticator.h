#pragma once

#include "app/core/applock/system_authenticator.h"

#include <QString>

namespace ql {

// The system authenticator of a Linux desktop: polkit. The package installs
// the action "org.quillon.link.unlock" (packaging/polkit), which asks the
// session's own user to authenticate every time (auth_self, never kept);
// polkit's authentication agent then shows its prompt and checks the user
// through PAM (a fingerprint where the system has one set up, else the
// password).
//
// - Supported when `pkaction` knows the action (so polkit answers and the
//   package's policy is in place), and never for root: polkit grants root
//   every action without asking, which would unlock without anyone present.
// - `authenticate` runs `pkcheck --allow-user-interaction` for this process;
//   only its success (exit 0) confirms the user. Polkit shows the action's
//   own message (translated in the policy): it does not take details from
//   an ordinary caller, so `reason` is not passed on. A request for
//   biometrics only is refused, since polkit may accept a password.
// - Nothing about enrolled kinds is known: the list is empty.
class PolkitAuthenticator final : public SystemAuthenticator {
 public:
  struct Options {
    QString pkaction = QStringLiteral("pkaction");
    QString pkcheck = QStringLiteral("pkcheck");
    QString actionId = QStringLiteral("org.quillon.link.unlock");
    // How long the availability question may take, and the prompt.
    int queryLimitMs = 10'000;
    int promptLimitMs = 300'000;
    // Whether the process runs as root (tests stand in a value).
    bool runsAsRoot = defaultRunsAsRoot();
  };

  PolkitAuthenticator();
  explicit PolkitAuthenticator(Options options);

  QCoro::Task<bool> isDeviceSupported() override;
  QCoro::Task<bool> canCheckBiometrics() override;
  QCoro::Task<std::vector<BiometricKind>> enrolledBiometrics() override;
  QCoro::Task<bool> authenticate(QString reason, AuthenticationOptions options) override;

  static bool defaultRunsAsRoot();

 private:
  Options options_;
  bool supported_ = false;
};

}  // namespace ql
