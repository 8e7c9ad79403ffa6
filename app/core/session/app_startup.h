#pragma once

#include "app/core/media/media_engine.h"
#include "app/core/session/app_session.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace ql {

class ErrorLog;
class ErrorReporter;
class PrefsStore;
class ProcessStarter;
class StartupAutoconnect;
class VpnPlatformChannel;

struct AppStartupOptions {
  // The run's error reporter, installed first over `log` (the host's
  // `reporterHost` gives its version text); both may be null in tests.
  ErrorReporter* reporter = nullptr;
  VpnPlatformChannel* reporterHost = nullptr;
  std::shared_ptr<ErrorLog> log;
  // Removes the stored folder indexes that record no root folder; not
  // awaited. Empty: nothing.
  std::function<QCoro::Task<void>()> sweepIndexes;
  // Opens the preferences (throws StorageError when the file cannot be
  // read).
  std::function<std::unique_ptr<PrefsStore>()> openPrefs;
  // Where the paste helper is (the host's program folder) and what starts
  // it; no starter: not started.
  ProcessStarter* processes = nullptr;
  QString programFolder;
  QString pasteWatchLock;  // the watcher's lock file (common/paste_helper_lock.h)
  // The session's options over the opened preferences.
  std::function<AppSessionOptions(PrefsStore& prefs)> sessionOptions;
  // The media engine's set-up (prepareMediaEngine), made before the
  // preferences open; tests ask for players without outputs.
  MediaEngineSetup media;
};

// The application's start-up, once per process. Awaited, in order: the
// error reporter's installation, the media engine's set-up, the preferences and, once the session is
// made, the app lock's state; then, without waiting: the removal of
// rootless folder indexes (started right after the reporter), the paste
// helper's starts, the session (the state container over the preferences
// and everything above it), the pre-UI auto-connect
// when the active account asks for it, every slot's file server that should
// run, the own servers that start with the application, and the three-hour
// update re-check. `run` ends when the root view can
// show the shell over the session; null when the preferences cannot be
// opened (the failure is in the error log).
class AppStartup {
 public:
  explicit AppStartup(AppStartupOptions options);
  ~AppStartup();
  AppStartup(const AppStartup&) = delete;
  AppStartup& operator=(const AppStartup&) = delete;

  QCoro::Task<AppSession*> run();

  AppSession* session() const { return session_.get(); }
  PrefsStore* prefs() const { return prefs_.get(); }
  StartupAutoconnect* autoconnect() const { return autoconnect_.get(); }

 private:
  void recordFailure(const char* what, std::exception_ptr error);

  AppStartupOptions options_;
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<AppSession> session_;
  std::unique_ptr<StartupAutoconnect> autoconnect_;
};

}  // namespace ql
