#pragma once

#include "app/core/slot/sync_info.h"

#include <QString>

namespace ql {

class AppLocalizations;

// The one line the screens show for a slot's sync status: empty for `none`,
// else the catalogue's text for the kind; a finished pass lists its counts,
// how it synced and what is worth knowing (conflicts, refusals, failed
// files, direct exchanges with their routes, a pause of direct routes).
QString syncInfoText(const AppLocalizations& l10n, const SyncInfo& info);

// The routes of the direct exchanges, appended after the direct count:
// " (LAN)" for one route, " (LAN 2, through NAT 1)" for several, empty for
// none.
QString syncDirectDetail(const AppLocalizations& l10n, const SyncInfo& info);

}  // namespace ql
