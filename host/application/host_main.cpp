#include "host/application/host_main.h"

#include "host/application/entrypoint_args.h"
#include "host/application/host_platform.h"
#include "host/application/single_instance.h"
#include "host/bridge/vpn_method_handler.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>

#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ql::host {
namespace {

int gSignalFd = -1;

void onTerminateSignal(int) {
  if (gSignalFd >= 0) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(gSignalFd, &c, 1);
  }
}

bool isSet(const char* v) { return v != nullptr && *v != '\0'; }

}  // namespace

std::optional<std::string> PreferredQtPlatform(const char* qpaPlatform, const char* display,
                                               const char* waylandDisplay) {
  if (isSet(qpaPlatform) || !isSet(display) || !isSet(waylandDisplay)) return std::nullopt;
  return "xcb";
}

int HostMain(int argc, char** argv, AppRootFactory appRoot, UiFailureHook onUiFailure) {
  // Taken before Qt sees the command line: every argument belongs to the
  // application, none is an option of the toolkit's.
  std::vector<std::string> args = CollectEntrypointArgs(argc, argv);
  if (auto platform =
          PreferredQtPlatform(std::getenv("QT_QPA_PLATFORM"), std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"))) {
    ::setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
  }
  static int qtArgc = 1;
  static char* qtArgv[] = {argv[0], nullptr};
  HostApplication app(qtArgc, qtArgv, std::move(onUiFailure));
  QApplication::setApplicationName("quilvpn");
  QApplication::setQuitOnLastWindowClosed(false);

  SingleInstance instance;
  if (!instance.acquire()) {
    // The running host shows its window and opens the links this start was
    // given (a deep link from the desktop).
    SingleInstance::activateRunning(args);
    return 0;
  }
  // Links of the product's scheme start this program (or reach the running
  // one through the socket above).
  RegisterLinkHandler();

  auto settings = MakeIniHostSettings();
  auto platform = MakeLinuxHostPlatform();
  QObject* ui = &app;
  channel::ChannelMessenger messenger(
      [ui](std::function<void()> task) { QMetaObject::invokeMethod(ui, std::move(task), Qt::QueuedConnection); });

  auto window = std::make_unique<MainWindow>(messenger, std::move(args), std::move(appRoot), *settings,
                                             [&settings, &platform](channel::ChannelMessenger& m, QWidget* w) {
                                               return MakeHostBridge(m, w, settings.get(), platform.get());
                                             });
  window->setRelaunch([&instance, w = window.get()]() -> Status {
    // The guard goes first: a new host that finds it taken hands over to
    // this one and ends at once.
    instance.release();
    const QString program = QCoreApplication::applicationFilePath();
    if (!QProcess::startDetached(program, {})) {
      instance.acquire();
      return Status::failure("cannot start " + program.toStdString());
    }
    w->requestQuit();
    return {};
  });
  if (!window->openWindow()) return 1;
  QObject::connect(&instance, &SingleInstance::activateRequested, window.get(), [w = window.get()] {
    if (w->bridge() != nullptr) w->bridge()->showMainWindow();
  });
  QObject::connect(&instance, &SingleInstance::linkReceived, window.get(), [w = window.get()](const QString& link) {
    if (w->bridge() != nullptr) w->bridge()->forwardLink(link.toStdString());
  });

  // SIGTERM and SIGINT (logout, Ctrl-C) take the same path as the tray's
  // quit item, so the host object is torn down in order.
  int fds[2];
  std::unique_ptr<QSocketNotifier> notifier;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
    gSignalFd = fds[1];
    notifier = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, window.get(), [w = window.get(), fd = fds[0]] {
      char buf[16];
      [[maybe_unused]] auto n = ::read(fd, buf, sizeof buf);
      w->requestQuit();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
  }

  int rc = app.exec();
  window.reset();
  notifier.reset();
  return rc;
}

}  // namespace ql::host
