#pragma once

#include <QStringView>

#include <array>
#include <utility>

namespace ql {

// Why an own server operation failed. The screens show each kind with its
// catalogue message: myServerErrNoHelper, myServerErrPortBusy,
// myServerErrStartFailed, myServerErrKeygen, myServerErrNatConflict
// (selfServerErrorText, app/l10n/catalogue).
enum class SelfServerError {
  // The helper service cannot be reached.
  noHelper,
  // Another program holds the port.
  portBusy,
  // The server did not start or did not stay up, or another start error.
  startFailed,
  // No key pair was obtained; for WireGuard peers also a full client
  // network.
  keygenFailed,
  // Another NAT exists, so the WireGuard server cannot make its own.
  natConflict,
};

// The kind of a short error code as the host and the helper service report
// it: "no_helper", "port_busy", "nat_conflict", "keygen_failed" and
// "start_failed". "not_supported" (a helper service without the server
// commands, that is an older installation) counts as no helper, since
// reinstalling the application is what mends it; "invalid_value" (a value
// with a line break, refused before anything was sent) and every code not
// listed count as a failed start. The one table from codes to kinds: the
// controllers and the screens' texts both read it.
inline SelfServerError selfServerErrorOfCode(QStringView code) {
  static constexpr std::array<std::pair<QStringView, SelfServerError>, 7> kCodes = {{
      {u"no_helper", SelfServerError::noHelper},
      {u"not_supported", SelfServerError::noHelper},
      {u"port_busy", SelfServerError::portBusy},
      {u"nat_conflict", SelfServerError::natConflict},
      {u"keygen_failed", SelfServerError::keygenFailed},
      {u"start_failed", SelfServerError::startFailed},
      {u"invalid_value", SelfServerError::startFailed},
  }};
  for (const auto& [name, kind] : kCodes) {
    if (code == name) return kind;
  }
  return SelfServerError::startFailed;
}

}  // namespace ql
