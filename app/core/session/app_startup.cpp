#include "app/core/session/app_startup.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/own_servers/own_servers.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/own_servers/self_server_wg_controller.h"
#include "app/core/session/paste_helper_launch.h"
#include "app/core/session/startup_autoconnect.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/update/update_recheck_service.h"

#include <QDebug>

#include <exception>

namespace ql {
namespace {

// Started through a task, so a file sharing that cannot start yet fails the
// task (and reaches the error log) instead of the start-up.
QCoro::Task<void> startSlotServers(FileSharingServices& files) { co_await files.slotAutostart().ensureStarted(); }

// The same for the own servers, which the session makes on first use.
QCoro::Task<void> autostartVless(AppSession& s) { co_await s.ownServers().vless().autostartIfEnabled(); }
QCoro::Task<void> autostartWireGuard(AppSession& s) { co_await s.ownServers().wireGuard().autostartIfEnabled(); }

}  // namespace

AppStartup::AppStartup(AppStartupOptions options) : options_(std::move(options)) {}

AppStartup::~AppStartup() {
  // The auto-connect uses the session; the session uses the preferences.
  autoconnect_.reset();
  session_.reset();
  prefs_.reset();
}

void AppStartup::recordFailure(const char* what, std::exception_ptr error) {
  if (options_.log) {
    options_.log->record(what, error);
  } else {
    qWarning().noquote() << what << QString::fromStdString(describeError(error));
  }
}

QCoro::Task<AppSession*> AppStartup::run() {
  // Error hooks, version text and log folder before anything else.
  if (options_.reporter != nullptr) co_await options_.reporter->install(options_.reporterHost, options_.log);
  if (options_.sweepIndexes)
    runDetached(options_.sweepIndexes(), "removing folder indexes without a root", options_.log);

  // Before the first player: the media engine reads numbers in the C locale,
  // which Qt replaced with the user's when the application object was made.
  prepareMediaEngine(options_.media);

  try {
    prefs_ = options_.openPrefs();
  } catch (...) {
    recordFailure("opening the preferences", std::current_exception());
    co_return nullptr;
  }
  if (options_.processes != nullptr) {
    (void)registerPasteHelper(*options_.processes, options_.programFolder, *prefs_, options_.pasteWatchLock);
  }

  AppSessionOptions sessionOptions = options_.sessionOptions(*prefs_);
  sessionOptions.container.prefs = prefs_.get();
  if (sessionOptions.pasteHelper.processes == nullptr) {
    sessionOptions.pasteHelper = {options_.processes, options_.programFolder, options_.pasteWatchLock};
  }
  if (!sessionOptions.container.errorLog) sessionOptions.container.errorLog = options_.log;
  session_ = std::make_unique<AppSession>(std::move(sessionOptions));
  AppSession& s = *session_;

  // The lock's state before the first frame: with a PIN the shell starts
  // locked. The load never throws; a failed one keeps the shell blocked.
  co_await s.appLock().load();

  autoconnect_ = std::make_unique<StartupAutoconnect>(s.vpnController(), s.vpn(), s.core().timers());
  autoconnect_->start();
  s.core().runDetached(startSlotServers(s.files()), "starting the slots' file servers");
  s.core().runDetached(autostartVless(s), "starting the own VLESS server with the application");
  s.core().runDetached(autostartWireGuard(s), "starting the own WireGuard server with the application");
  s.updates().updateRecheck().start();
  co_return session_.get();
}

}  // namespace ql
