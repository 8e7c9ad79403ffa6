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
//   clicks settled                after an "activateSlot" call, once a click
//                                 that started before it can no longer show
//                                 a menu
//   quit                          the quit request; the probe then ends
//
// The double-click time is 1 s: a second click that a loaded machine delays
// by a few hundred milliseconds is still the second click of a double click.
#include "common/vpn_channel_methods.h"
#include "host/bridge/host_events.h"
#include "host/bridge/vpn_method_handler.h"
#include "host/tray/qt_notify_icon_host.h"
#include "host/tray/tray_icons.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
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

// True when every tray icon window of this program sits in the tray (its
// parent is not the root window) and Qt's idea of where it is matches the X
// server's. Before the tray takes an icon, Qt already gives it a size (22x22
// at 0,0): the size alone does not say the icon is docked.
bool iconsDocked(std::size_t wanted) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return false;
  xcb_connection_t* c = x11->connection();
  std::size_t docked = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() != QLatin1String("QSystemTrayIconSys") || !w->isVisible()) continue;
    const auto window = static_cast<xcb_window_t>(w->winId());
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    if (!tree || tree->parent == tree->root) return false;
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> size(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, tree->root, 0, 0), nullptr),
        &std::free);
    if (!size || !at) return false;
    if (QRect(at->dst_x, at->dst_y, size->width, size->height) != QRect(w->mapToGlobal(QPoint(0, 0)), w->size()))
      return false;
    ++docked;
  }
  return docked == wanted;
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
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(1000);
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
    if (c.method == "activateSlot") {
      // A menu for a click pending since the double click's first press
      // would show one double-click time after that press; timers run in
      // the order of their deadlines, and this one ends later.
      QTimer::singleShot(2 * QGuiApplication::styleHints()->mouseDoubleClickInterval(), Qt::PreciseTimer,
                         [] { say("clicks settled"); });
    }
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
      if (!iconsDocked(wanted.size())) return;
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
