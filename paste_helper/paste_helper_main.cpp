#include "paste_helper/paste_helper_main.h"

#include "common/paste_helper_lock.h"
#include "common/version.h"
#include "paste_helper/clipboard_paste.h"
#include "paste_helper/hotkey_watcher.h"
#include "paste_helper/message_sink.h"
#include "paste_helper/page_title.h"
#include "paste_helper/paste_config.h"
#include "paste_helper/paste_verb.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ql::paste {

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: ql_paste_helper --register|--unregister|--register-user|--unregister-user\n"
               "       ql_paste_helper --config <image-format> <text-format>\n"
               "       ql_paste_helper --watch\n"
               "       ql_paste_helper paste <folder>\n");
  return kExitUsage;
}

// Whether Qt can show windows here. Qt ends the program when its platform
// cannot start, so the X11 connection is tried first; another platform
// named in QT_QPA_PLATFORM is taken at its word.
bool haveDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb")) return true;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const bool ok = xcb_connection_has_error(c) == 0;
  xcb_disconnect(c);
  return ok;
}

// Qt reads options of its own ("-display", "-style", ...) from the command
// line; the helper's arguments are none of its business.
int qtArgc = 1;
char qtProgram[] = "ql_paste_helper";
char* qtArgv[] = {qtProgram, nullptr};

int paste(const QString& folder) {
  if (folder.isEmpty()) return kPasteEmptyFolder;
  if (!haveDisplay()) {
    std::fprintf(stderr, "ql_paste_helper: no display, so no clipboard\n");
    return kPasteNoClipboard;
  }
  QApplication app(qtArgc, qtArgv);
  MessageBoxSink messages;
  PublicTitleAddresses addresses;
  PageTitleFetcher titles(addresses);
  PasteContext context{messages, titles};
  return PasteClipboardToFolder(folder, QGuiApplication::clipboard()->mimeData(), context);
}

// SIGTERM and SIGINT end the watcher's loop, so the lock file goes with it.
int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  (void)!::write(signalPipe[1], &byte, 1);
}

void quitOnSignals() {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { QCoreApplication::quit(); });
  struct sigaction action {};
  action.sa_handler = onSignal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

int watch() {
  QLockFile lock(QFile::decodeName(QByteArray::fromStdString(pasteHelperWatchLockPath())));
  lock.setStaleLockTime(0);  // only a lock whose process is gone is stale
  if (!lock.tryLock(0)) {
    if (lock.error() == QLockFile::LockFailedError) return kExitOk;  // a watcher runs
    std::fprintf(stderr, "ql_paste_helper: cannot take the watcher's lock file; watching without it\n");
  }
  if (!haveDisplay()) {
    std::fprintf(stderr, "ql_paste_helper: no display to watch the hot key on\n");
    return kExitNoWindow;
  }
  QApplication app(qtArgc, qtArgv);
  app.setQuitOnLastWindowClosed(false);  // a message box closing ends nothing
  MessageBoxSink messages;
  PublicTitleAddresses addresses;
  PageTitleFetcher titles(addresses);
  PasteContext context{messages, titles};
  HotKeyGrab hotKey([&] {
    const QString folder = hotKeyPasteFolder();
    if (!folder.isEmpty()) (void)PasteClipboardToFolder(folder, QGuiApplication::clipboard()->mimeData(), context);
  });
  QString refused;
  if (!hotKey.grab(refused)) {
    std::fprintf(stderr, "ql_paste_helper: %s\n", refused.toUtf8().constData());
    return kExitHotKeyRefused;
  }
  // Said once the key is ours, so whoever started the watcher can tell a
  // watcher that runs from one still starting.
  std::fprintf(stderr, "ql_paste_helper: watching Super+Alt+V\n");
  quitOnSignals();
  app.exec();
  return kExitOk;
}

}  // namespace

int PasteHelperMain(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  const auto arg = [&](int i) { return QFile::decodeName(argv[i]); };
  if (command == "--version") {
    std::printf("%s\n", ql::productVersion());
    return kExitOk;
  }
  if (command == "paste") return argc < 3 ? usage() : paste(arg(2));
  if (command == "--watch") return watch();
  if (command == "--config") {
    if (argc < 4) return usage();
    QCoreApplication app(qtArgc, qtArgv);
    if (WritePasteConfig(arg(2), arg(3))) return kExitOk;
    std::fprintf(stderr, "ql_paste_helper: cannot write %s\n", pasteConfigPath().toUtf8().constData());
    return kExitNotStored;
  }
  const bool machine = command == "--register" || command == "--unregister";
  const bool install = command == "--register" || command == "--register-user";
  if (machine || command == "--register-user" || command == "--unregister-user") {
    QCoreApplication app(qtArgc, qtArgv);
    const VerbScope scope = machine ? VerbScope::machine : VerbScope::user;
    const QString failure = install ? RegisterPasteVerb(scope) : UnregisterPasteVerb(scope);
    if (failure.isEmpty()) return kExitOk;
    std::fprintf(stderr, "ql_paste_helper: %s\n", failure.toUtf8().constData());
    return kExitNotStored;
  }
  return usage();
}

}  // namespace ql::paste
