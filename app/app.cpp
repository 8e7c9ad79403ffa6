#include "app/app.h"

#include "app/core/capture/clipboard_to_file.h"
#include "app/core/desktop/desktop_share_target.h"
#include "app/core/diagnostics/app_restarter.h"
#include "app/core/diagnostics/error_reporter.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/host/host_calls.h"
#include "app/core/host/messenger_host.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/i18n/app_locales.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/session/app_startup.h"
#include "app/core/session/deep_links.h"
#include "app/core/session/entry_points.h"
#include "app/core/session/paste_helper_launch.h"
#include "app/core/settings/app_settings.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"
#include "app/core/state/log_redaction.h"
#include "app/core/storage/fallback_secure_store.h"
#include "app/core/storage/keychain_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/secret_service_probe.h"
#include "app/core/storage/secrets_file.h"
#include "app/core/tray/tray_bridge.h"
#include "app/features/capture/capture_dialogs.h"
#include "app/features/folder_browser/folder_thumbnails.h"
#include "app/screens.h"
#include "app/ui/root/root_view.h"
#include "app/ui/shell/screen_registry.h"
#include "app/ui/shell/shell_model.h"
#include "common/paste_helper_lock.h"
#include "common/vpn_channel_methods.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

namespace ql {
namespace {

// What the application keeps for the whole run beside its root view: the
// host channels and the table of the host's calls (so a link handed over
// early is kept), the error log with its reporter, the restarter that asks
// the host for a relaunch, the secure store, and the start-up with the
// session it makes.
// What every engine instance of the application keeps on its side of the
// host's messenger: the channel wrapper, the error log and the secure store.
struct RunServices {
  explicit RunServices(channel::ChannelMessenger& messenger)
      : host(messenger), secure(keyring, SecretsFile(SecretsFile::defaultFolder()), probe, *log) {}

  // The session's options over these (the start-up adds its own parts).
  AppSessionOptions sessionOptions() {
    AppSessionOptions s;
    s.container.secure = &secure;
    s.container.host = &host;
    s.container.statusEvents = &host;
    s.container.errorLog = log;
    s.container.files.installShareTarget = [](const std::string& root) { DesktopShareTarget().install(root); };
    return s;
  }

  MessengerHost host;
  std::shared_ptr<ErrorLog> log = std::make_shared<ErrorLog>();
  KeychainSecureStore keyring;
  DBusSecretServiceProbe probe;
  FallbackSecureStore secure;
};

class AppRuntime : public QObject {
 public:
  explicit AppRuntime(HostChannels& host)
      : run_(host.messenger),
        host_(run_.host),
        log_(run_.log),
        channel_(host_, host_, log_),
        hostCalls_(log_),
        links_(hostCalls_, linkInArguments(host.arguments)),
        reporter_(new ErrorReporter(this)),
        restarter_(new AppRestarter(*reporter_, host.relaunch, SystemClock::instance(), this)),
        processes_(new QtProcessStarter(this)),
        startup_(startupOptions()) {
    hostCalls_.attach(&host_);
  }

  ~AppRuntime() override {
    // Nothing more reaches the table while the rest goes; the tray bridge
    // goes before the session it uses.
    hostCalls_.attach(nullptr);
    tray_.reset();
  }

  ErrorReporter* reporter() const { return reporter_; }
  AppStartup& startup() { return startup_; }
  CaptureDialogs& captureDialogs() { return captureDialogs_; }
  DeepLinks& links() { return links_; }

  // The tray bridge over the session, answering the host's tray and button
  // calls from now on.
  // The window's capture tools join the session's set first: the tray and
  // the home screen take the same one.
  TrayBridge& startTray(AppSession& session) {
    captureDialogs_.setPreferredCamera(
        [&session] { return QString::fromStdString(session.settings().appSettings().getDefaultCameraName()); });
    session.captureTools().setWindowTools(&captureDialogs_, &captureDialogs_);
    CaptureTools::WindowDialogs dialogs;
    dialogs.takePhotos = [this] { return captureDialogs_.shootToTemp(); };
    dialogs.promptWebUrl = [this] { return captureDialogs_.promptWebUrl(); };
    dialogs.recordVoiceToTemp = [this] { return captureDialogs_.recordVoiceToTemp(); };
    session.captureTools().setWindowDialogs(std::move(dialogs));
    TrayBridgeOptions o;
    o.tools = session.captureTools().tools();
    tray_ = std::make_unique<TrayBridge>(session, std::move(o));
    return *tray_;
  }

 private:
  AppStartupOptions startupOptions() {
    AppStartupOptions o;
    o.reporter = reporter_;
    o.reporterHost = &channel_;
    o.log = log_;
    o.sweepIndexes = []() -> QCoro::Task<void> { co_await FolderIndex::sweepRootlessIndexes(); };
    o.openPrefs = [] { return std::make_unique<PrefsStore>(PrefsStore::defaultFilePath()); };
    o.processes = processes_;
    o.programFolder = QCoreApplication::applicationDirPath();
    o.pasteWatchLock = QString::fromStdString(pasteHelperWatchLockPath());
    o.sessionOptions = [this](PrefsStore&) {
      AppSessionOptions s = run_.sessionOptions();
      s.container.hostCallTable = &hostCalls_;
      s.reporter = reporter_;
      s.restarter = restarter_;
      return s;
    };
    return o;
  }

  RunServices run_;
  MessengerHost& host_;
  std::shared_ptr<ErrorLog> log_;
  VpnPlatformChannel channel_;
  HostCalls hostCalls_;
  DeepLinks links_;
  ErrorReporter* reporter_;
  AppRestarter* restarter_;
  QtProcessStarter* processes_;
  // Before the start-up: the session it makes holds the dialogs' address.
  CaptureDialogs captureDialogs_;
  AppStartup startup_;
  std::unique_ptr<TrayBridge> tray_;
};

// One windowless entry point's engine instance: its channel, the services
// its session stands on and, after a remote autostart that brought servers
// up, that session.
class EntryRuntime : public QObject {
 public:
  EntryRuntime(channel::ChannelMessenger& messenger, std::string_view channelName)
      : run_(messenger), channel_(messenger, std::string(channelName)) {}

  EntryPointOptions options() {
    EntryPointOptions o;
    o.openPrefs = [] { return std::make_unique<PrefsStore>(PrefsStore::defaultFilePath()); };
    o.sessionOptions = [this](PrefsStore&) { return run_.sessionOptions(); };
    return o;
  }
  EntryPointChannel& channel() { return channel_; }
  ClipboardNotes* clipboard() { return &clipboard_; }
  void keep(std::unique_ptr<EntrySession> session) { kept_ = std::move(session); }

 private:
  RunServices run_;
  MessengerEntryChannel channel_;
  // On the application's one paste queue, as the window's saver is.
  ClipboardNoteSaver clipboard_;
  std::unique_ptr<EntrySession> kept_;
};

QCoro::Task<void> keepRemoteAutostart(QPointer<EntryRuntime> runtime) {
  std::unique_ptr<EntrySession> session = co_await remoteAutoStartMain(runtime->channel(), runtime->options());
  if (runtime) runtime->keep(std::move(session));
}

// What the tray bridge needs of the root view; each hook does nothing once
// the view is gone.
TrayViewHooks trayHooksFor(RootView* rootView) {
  QPointer<RootView> view(rootView);
  TrayViewHooks hooks;
  // Behind the lock the pages are not shown: messages go to the host.
  hooks.hasPages = [view] { return view && view->pagesShown(); };
  hooks.showSnackBar = [view](const QString& text) {
    if (view) view->showSnackBar(text);
  };
  hooks.goToFolderBrowser = [view] {
    if (view && view->shell() != nullptr) view->shell()->goToFolderBrowser();
  };
  hooks.forceRedraw = [view] {
    if (!view) return;
    view->update();
    if (QQuickWindow* w = view->quickWindow()) w->update();
  };
  return hooks;
}

// The start-up, then the shell over its session.
QCoro::Task<void> startAndShow(AppRuntime* runtime, QPointer<RootView> view) {
  AppSession* session = co_await runtime->startup().run();
  if (session == nullptr || !view) co_return;
  TrayBridge& tray = runtime->startTray(*session);
  view->showShell(*session, appScreens(*session), &runtime->links());
  tray.setView(trayHooksFor(view.data()));
  runtime->captureDialogs().setView(view.data());
}

}  // namespace

QWidget* createAppRoot(HostChannels& host) {
  auto runtime = std::make_unique<AppRuntime>(host);
  const std::string language = AppLocales::inForce(std::nullopt, platformLocale());
  auto* view = new RootView(runtime->reporter(), LocaleCode::parse(language).value_or(LocaleCode{"en", {}, {}}));
  // The folder browser's tiles ask it for their thumbnails ("image://fbthumb/").
  installFolderThumbs(*view->engine());
  view->watchGamepads();
  AppRuntime* kept = runtime.release();
  // The runtime (and with it the session) goes after the view's own
  // teardown, which drops the shell and its models first.
  kept->setParent(view);
  runDetached(startAndShow(kept, QPointer<RootView>(view)), "starting the application");
  return view;
}

std::unique_ptr<QObject> startEntryPoint(std::string_view name, HostChannels& host) {
  namespace ch = channel;
  if (name == "overlayActionMain") {
    auto runtime = std::make_unique<EntryRuntime>(host.messenger, ch::kOverlayActionChannel);
    runDetached(overlayActionMain(runtime->channel(), runtime->options()), "the overlay action");
    return runtime;
  }
  if (name == "remoteAutoStartMain") {
    auto runtime = std::make_unique<EntryRuntime>(host.messenger, ch::kRemoteAutostartChannel);
    runDetached(keepRemoteAutostart(QPointer<EntryRuntime>(runtime.get())), "the remote-access autostart");
    return runtime;
  }
  if (name == "notesPasteMain") {
    auto runtime = std::make_unique<EntryRuntime>(host.messenger, ch::kNotesPasteChannel);
    runDetached(notesPasteMain(runtime->channel(), runtime->options(), runtime->clipboard(), platformLocale()),
                "the notes paste");
    return runtime;
  }
  return nullptr;
}

void reportUiFailure(std::exception_ptr error, const QObject* receiver) noexcept {
  try {
    QString where;
    if (receiver != nullptr) {
      where = QString::fromLatin1(receiver->metaObject()->className());
      if (!receiver->objectName().isEmpty()) where += QLatin1Char(' ') + receiver->objectName();
    }
    // Printed as Qt prints its own errors, and recorded.
    qWarning().noquote() << "unhandled exception in" << where
                         << QString::fromStdString(maskCredentials(describeError(error)));
    if (ErrorReporter* reporter = ErrorReporter::current()) reporter->recordException(error, where);
  } catch (...) {
    // Reporting never throws back into the event dispatch.
  }
}

}  // namespace ql
