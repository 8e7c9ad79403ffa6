#include "app/features/applock/biometrics_means.h"

#include "app/l10n/app_localizations.h"

#include <QtGlobal>

namespace ql {

BiometricsPlatform runningBiometricsPlatform() {
#if defined(Q_OS_WIN)
  return BiometricsPlatform::windows;
#elif defined(Q_OS_MACOS)
  return BiometricsPlatform::macos;
#else
  return BiometricsPlatform::other;
#endif
}

QString l10nBiometricsMeans(const AppLocalizations& l10n, BiometricsPlatform platform) {
  switch (platform) {
    case BiometricsPlatform::windows:
      return QStringLiteral("Windows Hello");
    case BiometricsPlatform::macos:
      return l10n.lkTouchId();
    case BiometricsPlatform::other:
      break;
  }
  return l10n.lkFingerOrFace();
}

}  // namespace ql
