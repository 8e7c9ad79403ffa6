#include "helper_service/service/helper_main.h"

#include "common/version.h"
#include "helper_service/service/helper_paths.h"
#include "helper_service/service/service_host.h"
#include "helper_service/service/service_install.h"
#include "helper_service/update/update_runner.h"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <thread>

namespace ql::helper {
namespace {

void Usage() {
  std::fprintf(stderr, "usage: quilvpn_helper install|uninstall|console|update-runner <setup> <app> [sha]\n");
}

ServiceInstallContext InstallContext() {
  ServiceInstallContext ctx;
  const char* root = std::getenv(kSystemRootEnvVar);
  if (root != nullptr && *root != '\0') ctx.systemRoot = root;
  ctx.executablePath = ExecutablePath();
  ctx.report = [](const std::string& text) { std::fprintf(stderr, "quilvpn_helper: %s\n", text.c_str()); };
  return ctx;
}

}  // namespace

int RunServerUntilSignalled() {
  // Signals are taken by one thread with sigwait, so the stop runs as normal
  // code (locks, logging) rather than in a signal handler. They are blocked
  // before any thread exists so every thread inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  ServiceHost host;
  std::thread controlHandler([&host, stopSignals] {
    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    host.RequestStop();
  });
  host.RunControlPipeServer();
  // The loop ends only after a stop; should it end otherwise, wake the handler.
  if (!host.StopRequested()) pthread_kill(controlHandler.native_handle(), SIGTERM);
  controlHandler.join();
  return 0;
}

int HelperMain(int argc, char** argv) {
  if (argc == 1) return RunServerUntilSignalled();
  const std::string role = argv[1];
  if (argc == 2 && role == "--version") {
    std::printf("%s\n", ql::productVersion());
    return 0;
  }
  if (argc == 2 && role == "console") return RunServerUntilSignalled();
  if (argc == 2 && role == "install") return InstallHelperService(InstallContext());
  if (argc == 2 && role == "uninstall") return UninstallHelperService(InstallContext());
  if (role == "update-runner") {
    // Without the installer and the host's path there is nothing to do.
    if (argc < 4) return 0;
    return RunUpdateRunnerRole(argv[2], argv[3], argc > 4 ? argv[4] : "");
  }
  Usage();
  return 2;
}

}  // namespace ql::helper
