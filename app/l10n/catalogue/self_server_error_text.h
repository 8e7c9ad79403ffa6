#pragma once

#include "app/l10n/app_localizations.h"

#include <QString>
#include <QStringView>

namespace ql {

// Why an own server (VLESS or WireGuard on this computer) did not start, or
// why its keys could not be made: each kind has one text on the "My server"
// screen.
enum class SelfServerErrorKind {
  noHelper,     // the helper service cannot be reached (or cannot host servers)
  portBusy,     // another program holds the port
  natConflict,  // a NAT of WSL, Docker or Hyper-V already covers the network
  keygen,       // the engine could not make a key pair
  startFailed,  // anything else; the details are in the logs
};

// The kind of a short error code as the host and the helper service report
// it: "no_helper", "port_busy", "nat_conflict", "keygen_failed" and
// "start_failed". "not_supported" (a helper service without the server
// commands, that is an older installation) counts as no helper, since
// reinstalling the application is what mends it; "invalid_value" (a value
// with a line break, refused before anything was sent) and every code not
// listed count as a failed start.
SelfServerErrorKind selfServerErrorKind(QStringView code);

// The text shown under the power card for that kind.
QString selfServerErrorText(const AppLocalizations& l10n, SelfServerErrorKind kind);

inline QString selfServerErrorText(const AppLocalizations& l10n, QStringView code) {
  return selfServerErrorText(l10n, selfServerErrorKind(code));
}

}  // namespace ql
