#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QQuickItem;

namespace ql {

class FileServerControllers;

// The one way a screen resets this device's sync index: asks over `page`
// (the kit's ModalDialog, texts from the page's catalogue: "Reset sync",
// the warning that deletions other devices still hold may come back, Cancel
// and a confirming "Reset sync" with the focus); on a yes awaits
// `resetSyncIndex` of the slot active at that moment (the index and its
// version keys go, a running server restarts) and then, while the page
// still exists, hands "Sync reset" to `showSnackBar`. Cancel, Escape or a
// press outside change nothing. True when the reset ran; a failed reset
// reaches the caller.
//   std::function<void(const QString&)> show = [page](const QString& t) { ... };
//   co_await confirmResetSync(pageItem, session.fileServers(), std::move(show));
QCoro::Task<bool> confirmResetSync(QQuickItem* page, FileServerControllers& fileServers,
                                   std::function<void(const QString&)> showSnackBar);

}  // namespace ql
