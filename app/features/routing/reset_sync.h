#pragma once

#include <QCoro/QCoroTask>

class QQuickItem;

namespace ql {

class FileServerControllers;

// The reset-sync question over `page`: "Reset sync" with its warning, Cancel
// and a confirming "Reset sync". On confirmation the active slot's sync
// index is reset (the running server restarts and builds it anew). True when
// the reset was done; false when the question was dismissed or cancelled,
// or the page went meanwhile. A failure of the reset reaches the caller.
// The caller shows "fsResetSyncDone" when it is still shown.
QCoro::Task<bool> confirmResetSync(QQuickItem* page, FileServerControllers& servers);

}  // namespace ql
