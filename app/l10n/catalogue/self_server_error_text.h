#pragma once

#include "app/core/myserver/self_server_error.h"
#include "app/l10n/app_localizations.h"

#include <QString>
#include <QStringView>

namespace ql {

// Why an own server (VLESS or WireGuard on this computer) did not start, or
// why its keys could not be made: each kind has one text on the "My server"
// screen. The same kinds the controllers publish.
using SelfServerErrorKind = SelfServerError;

// The kind of a short error code as the host and the helper service report
// it (selfServerErrorOfCode).
inline SelfServerErrorKind selfServerErrorKind(QStringView code) { return selfServerErrorOfCode(code); }

// The text shown under the power card for that kind.
QString selfServerErrorText(const AppLocalizations& l10n, SelfServerErrorKind kind);

inline QString selfServerErrorText(const AppLocalizations& l10n, QStringView code) {
  return selfServerErrorText(l10n, selfServerErrorKind(code));
}

}  // namespace ql
