#include "app/l10n/catalogue/self_server_error_text.h"

#include <array>
#include <utility>

namespace ql {

SelfServerErrorKind selfServerErrorKind(QStringView code) {
  static constexpr std::array<std::pair<QStringView, SelfServerErrorKind>, 7> kCodes = {{
      {u"no_helper", SelfServerErrorKind::noHelper},
      {u"not_supported", SelfServerErrorKind::noHelper},
      {u"port_busy", SelfServerErrorKind::portBusy},
      {u"nat_conflict", SelfServerErrorKind::natConflict},
      {u"keygen_failed", SelfServerErrorKind::keygen},
      {u"start_failed", SelfServerErrorKind::startFailed},
      {u"invalid_value", SelfServerErrorKind::startFailed},
  }};
  for (const auto& [name, kind] : kCodes) {
    if (code == name) return kind;
  }
  return SelfServerErrorKind::startFailed;
}

QString selfServerErrorText(const AppLocalizations& l10n, SelfServerErrorKind kind) {
  switch (kind) {
    case SelfServerErrorKind::noHelper:
      return l10n.myServerErrNoHelper();
    case SelfServerErrorKind::portBusy:
      return l10n.myServerErrPortBusy();
    case SelfServerErrorKind::natConflict:
      return l10n.myServerErrNatConflict();
    case SelfServerErrorKind::keygen:
      return l10n.myServerErrKeygen();
    case SelfServerErrorKind::startFailed:
      break;
  }
  return l10n.myServerErrStartFailed();
}

}  // namespace ql
