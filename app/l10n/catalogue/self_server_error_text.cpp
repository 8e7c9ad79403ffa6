#include "app/l10n/catalogue/self_server_error_text.h"

namespace ql {

QString selfServerErrorText(const AppLocalizations& l10n, SelfServerErrorKind kind) {
  switch (kind) {
    case SelfServerErrorKind::noHelper:
      return l10n.myServerErrNoHelper();
    case SelfServerErrorKind::portBusy:
      return l10n.myServerErrPortBusy();
    case SelfServerErrorKind::natConflict:
      return l10n.myServerErrNatConflict();
    case SelfServerErrorKind::keygenFailed:
      return l10n.myServerErrKeygen();
    case SelfServerErrorKind::startFailed:
      break;
  }
  return l10n.myServerErrStartFailed();
}

}  // namespace ql
