// tray_probe <accounts> [<screenshot.png>]
//
// Creates the host object with the desktop's notification area, sends
// "setTraySlots" with that many accounts (client identifiers "c1", "c2", ...,
// account 1 owning the tunnel) and prints, one line each, flushed:
//   icon <id> <x> <y> <w> <h>     every icon once all of them are docked, then
//   ready                         (and the docked icons' strip saved as PNG,
//                                 four times larger)
//   menu                          a menu shows; its command items follow:
//   item <id> <x> <y> <w> <h>
//   call <method> <arguments>     a "quilvpn/tray" call from the host
//   quit                          the quit request; the probe then ends
#include "common/vpn_channel_methods.h"
#include "host/host_events.h"
#include "host/qt_notify_icon_host.h"
#include "host/tray_icons.h"
#include "host/vpn_method_handler.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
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

class QuitWatch : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == kQuitEventType) {
      say("quit");
      QCoreApplication::exit(0);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const int accounts = argc > 1 ? std::atoi(argv[1]) : 1;
  const QString screenshot = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

  channel::ChannelMessenger messenger(
      [](std::function<void()> t) { QMetaObject::invokeMethod(qApp, std::move(t), Qt::QueuedConnection); });
  QWidget window;
  window.setWindowTitle("tray probe");
  QuitWatch quitWatch;
  window.installEventFilter(&quitWatch);
  BridgeServices services;
  services.helper.socketPath = "/nonexistent/quilvpn-helper.sock";
  DesktopBridge bridge(messenger, &window, &HandleVpnMethodCall, services);

  channel::MethodChannel vpn(messenger, std::string(channel::kVpnChannel));
  channel::MethodChannel tray(messenger, std::string(channel::kTrayChannel));
  tray.setMethodCallHandler([](const channel::MethodCall& c, std::unique_ptr<channel::MethodResult> r) {
    say("call " + c.method + " " + channel::describe(c.arguments));
    r->success();
  });

  channel::ChannelList list;
  for (int i = 1; i <= accounts; ++i) {
    list.push_back(channel::channelMap({{"n", i},
                                        {"clientId", "c" + std::to_string(i)},
                                        {"label", "Account " + std::to_string(i)},
                                        {"vpnOwner", i == 1},
                                        {"fsRunning", i % 2 == 1},
                                        {"syncing", i == 2}}));
  }
  vpn.invokeMethod(std::string(channel::vpn::kSetTraySlots),
                   channel::channelMap({{"slots", list}, {"accounts", accounts}}));

  auto* host = dynamic_cast<QtNotifyIconHost*>(&bridge.tray().host());
  if (host == nullptr) return 2;
  bool reported = false;
  QPointer<QMenu> reportedMenu;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const std::vector<int> wanted = WantedTrayIcons(bridge.ui());
    if (!reported && bridge.ui().slotsFromApp) {
      QRect strip;
      for (int id : wanted) {
        const QRect g = host->iconGeometry(id);
        if (g.width() <= 1 || g.height() <= 1) return;
        strip = strip.united(g);
      }
      reported = true;
      for (int id : wanted) say("icon " + std::to_string(id) + " " + rect(host->iconGeometry(id)));
      if (!screenshot.isEmpty()) {
        // Four times larger without smoothing, so single pixels can be seen.
        const QPixmap shot =
            QGuiApplication::primaryScreen()->grabWindow(0, strip.x(), strip.y(), strip.width(), strip.height());
        shot.scaled(shot.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(screenshot);
      }
      say("ready");
    }
    QMenu* menu = host->openMenu();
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
  });
  poll.start(50);
  return app.exec();
}
