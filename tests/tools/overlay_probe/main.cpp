// overlay_probe <accounts> <command file>
//
// Creates the host object with its settings in $XDG_CONFIG_HOME, sends
// "setFloatingOverlay" with that many accounts (client identifiers "c1",
// "c2", ..., account 1 owning the tunnel) and prints, one line each, flushed:
//   button <clientId> <x> <y> <w> <h>   a button shown or moved (its place on
//                                       screen once it is mapped)
//   ready                               every button of the first set is shown
//   menu                                a menu shows; its command items follow:
//   item <id> <x> <y> <w> <h>
//   call <method> <arguments>           a "quilvpn/tray" call from the host
//   grabbed <path>                      after a "grab" command
// It reads commands from the command file, one per line, as they are
// appended:
//   status <word>             the VPN state word, as the helper would post it
//   overlay <accounts>        "setFloatingOverlay" again with that many accounts
//   grab <path>               the screen under the buttons saved as PNG
//   quit
#include "common/vpn_channel_methods.h"
#include "host/floating_buttons.h"
#include "host/host_settings.h"
#include "host/overlay_button_window.h"
#include "host/vpn_method_handler.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using namespace ql;
using namespace ql::host;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::string rect(const QRect& r) {
  return std::to_string(r.x()) + " " + std::to_string(r.y()) + " " + std::to_string(r.width()) + " " +
         std::to_string(r.height());
}

channel::ChannelValue floatingArgs(int accounts) {
  channel::ChannelList targets;
  for (int i = 1; i <= accounts; ++i) {
    targets.push_back(channel::channelMap({{"n", i}, {"clientId", "c" + std::to_string(i)}, {"owner", i == 1}}));
  }
  return channel::channelMap({{"enabled", true}, {"accounts", accounts}, {"targets", targets}});
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const int accounts = argc > 1 ? std::atoi(argv[1]) : 1;
  const QString commandFile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

  channel::ChannelMessenger messenger(
      [](std::function<void()> t) { QMetaObject::invokeMethod(qApp, std::move(t), Qt::QueuedConnection); });
  QWidget window;
  window.setWindowTitle("overlay probe");
  auto settings = MakeIniHostSettings();
  BridgeServices services;
  services.settings = settings.get();
  services.helper.socketPath = "/nonexistent/quilvpn-helper.sock";
  DesktopBridge bridge(messenger, &window, &HandleVpnMethodCall, services);

  channel::MethodChannel vpn(messenger, std::string(channel::kVpnChannel));
  channel::MethodChannel tray(messenger, std::string(channel::kTrayChannel));
  tray.setMethodCallHandler([](const channel::MethodCall& c, std::unique_ptr<channel::MethodResult> r) {
    say("call " + c.method + " " + channel::describe(c.arguments));
    r->success();
  });
  vpn.invokeMethod(std::string(channel::vpn::kSetFloatingOverlay), floatingArgs(accounts));

  bool ready = false;
  std::map<std::string, QRect> reported;
  QPointer<QMenu> reportedMenu;
  int commandsDone = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const auto& buttons = bridge.floating().buttons();
    bool allShown = !buttons.empty();
    for (const FloatingButton& b : buttons) {
      QWindow* handle = b.window->windowHandle();
      if (handle == nullptr || !handle->isExposed()) {
        allShown = false;
        continue;
      }
      const QRect g = b.window->frameGeometry();
      auto it = reported.find(b.clientId);
      if (it == reported.end() || it->second != g) {
        reported[b.clientId] = g;
        say("button " + b.clientId + " " + rect(g));
      }
    }
    if (allShown && !ready) {
      ready = true;
      say("ready");
    }
    QMenu* menu = bridge.floating().openMenu();
    if (menu != nullptr && menu->isVisible() && menu != reportedMenu) {
      reportedMenu = menu;
      say("menu");
      for (QAction* a : menu->actions()) {
        bool ok = false;
        const int id = a->data().toInt(&ok);
        if (ok && id != 0)
          say("item " + std::to_string(id) + " " + rect(menu->actionGeometry(a).translated(menu->pos())));
      }
    }

    QFile f(commandFile);
    if (commandFile.isEmpty() || !f.open(QIODevice::ReadOnly)) return;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // The last piece is a line still being written (or empty).
    for (int i = commandsDone; i + 1 < lines.size(); ++i, ++commandsDone) {
      const QString line = QString::fromUtf8(lines[i]).trimmed();
      const QString word = line.section(' ', 0, 0);
      const QString rest = line.section(' ', 1);
      if (word == "status") {
        bridge.postStatusWord(rest.toStdString());
      } else if (word == "overlay") {
        vpn.invokeMethod(std::string(channel::vpn::kSetFloatingOverlay), floatingArgs(rest.toInt()));
      } else if (word == "grab") {
        QRect area;
        for (const FloatingButton& b : buttons) area = area.united(b.window->frameGeometry());
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(rest);
        say("grabbed " + rest.toStdString());
      } else if (word == "quit") {
        QCoreApplication::exit(0);
      }
    }
  });
  poll.start(30);
  return app.exec();
}
