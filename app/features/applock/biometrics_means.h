#pragma once

#include <QString>

namespace ql {

class AppLocalizations;

// The platform whose system authenticator the texts name.
enum class BiometricsPlatform { windows, macos, other };

// The platform this program runs on.
BiometricsPlatform runningBiometricsPlatform();

// The name of the system authenticator for texts (`privBiometricsHint`):
// "Windows Hello" on Windows (the same in every language), `lkTouchId` on
// macOS, `lkFingerOrFace` elsewhere.
QString l10nBiometricsMeans(const AppLocalizations& l10n, BiometricsPlatform platform);

}  // namespace ql
