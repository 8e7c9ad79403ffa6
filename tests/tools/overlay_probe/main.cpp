// overlay_probe <accounts> <command file>
//
// Creates the host object with its settings in $XDG_CONFIG_HOME, sends
// "setFloatingOverlay" with that many accounts (client identifiers "c1",
// "c2", ..., account 1 owning the tunnel) and prints, one line each, flushed:
//   button <id> <x> <y> <w> <h>   a button shown or moved (its place on screen
//                                 once it is mapped); <id> is the client
//                                 identifier for a VPN button, <kind>:<client
//                                 identifier> for a tool button (kinds:
//                                 remote, photo, notes, voice, textnote,
//                                 launcher, shot) and child<1-5>:<client
//                                 identifier> for an unfolded launcher child
//   hidden <id>                   a reported button is no longer on screen
//                                 (hidden or gone)
//   doubleclick <ms>              the desktop's double-click time (first line)
//   ready                         every VPN button of the first set is shown
//   menu                          a menu shows; its command items follow:
//   item <id> <x> <y> <w> <h>
//   hint <x> <y> <w> <h>          a hover hint shows
//   call <method> <arguments>     a "quilvpn/tray" call from the host
//   grabbed <path>                after a "grab" command
// The "quilvpn/tray" side plays the application: "voiceToggle" and
// "recordToggle" start a recording for their account when none runs, stop it
// when it is that account's, and leave another account's running, answering
// whether one runs afterwards; every other call answers null.
// It reads commands from the command file, one per line, as they are
// appended:
//   status <word>             the VPN state word, as the helper would post it
//   overlay <accounts>        "setFloatingOverlay" again with that many accounts
//   tools <accounts> <folder> <kind>...
//                             shows those tool kinds for that many accounts;
//                             account i's shared folder is <folder>/c<i>
//   grab <path>               the screen under every shown button saved as PNG
//   quit
#include "common/vpn_channel_methods.h"
#include "host/application/host_settings.h"
#include "host/bridge/vpn_method_handler.h"
#include "host/overlays/floating_buttons.h"
#include "host/overlays/overlay_button_window.h"
#include "host/overlays/tool_overlays.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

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

struct ToolSetter {
  const char* kind;
  std::string_view method;
};
constexpr ToolSetter kToolSetters[] = {
    {"remote", channel::vpn::kSetRemoteFloatingOverlay}, {"photo", channel::vpn::kSetPhotoOverlay},
    {"notes", channel::vpn::kSetNotesOverlay},           {"voice", channel::vpn::kSetVoiceOverlay},
    {"textnote", channel::vpn::kSetTextNoteOverlay},     {"launcher", channel::vpn::kSetFolderLauncherOverlay},
    {"shot", channel::vpn::kSetScreenshotOverlay},
};

channel::ChannelValue toolArgs(bool enabled, int accounts, const std::string& folder, const std::string& kind) {
  channel::ChannelList targets;
  for (int i = 1; i <= accounts; ++i) {
    const std::string id = "c" + std::to_string(i);
    targets.push_back(
        channel::channelMap({{"n", i}, {"clientId", id}, {"path", folder + "/" + id}, {"running", true}}));
  }
  return channel::channelMap(
      {{"enabled", enabled}, {"accounts", accounts}, {"hint", kind + " hint"}, {"targets", targets}});
}

// Every shown button of the host: id -> window.
std::map<std::string, QWidget*> shownButtons(DesktopBridge& bridge) {
  std::map<std::string, QWidget*> out;
  for (const FloatingButton& b : bridge.floating().buttons()) out[b.clientId] = b.window.get();
  ToolOverlays& tools = bridge.overlays();
  const std::vector<ToolOverlay*> all = tools.all();
  for (std::size_t k = 0; k < all.size(); ++k) {
    for (const ToolButton& b : all[k]->buttons()) {
      out[std::string(kToolSetters[k].kind) + ":" + b.clientId] = b.window.get();
      for (std::size_t c = 0; c < b.children.size(); ++c) {
        out["child" + std::to_string(c + 1) + ":" + b.clientId] = b.children[c].get();
      }
    }
  }
  return out;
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
  // The application's recordings: method -> the account recording.
  std::map<std::string, std::string> recording;
  tray.setMethodCallHandler([&](const channel::MethodCall& c, std::unique_ptr<channel::MethodResult> r) {
    say("call " + c.method + " " + channel::describe(c.arguments));
    if (c.method != channel::tray::kVoiceToggle && c.method != channel::tray::kRecordToggle) {
      r->success();
      return;
    }
    const channel::ChannelValue* id = c.arguments.find("clientId");
    const std::string account = id != nullptr && id->is<std::string>() ? *id->get<std::string>() : std::string();
    auto it = recording.find(c.method);
    if (it == recording.end()) {
      recording[c.method] = account;
    } else if (it->second == account) {
      recording.erase(it);
    }
    r->success(recording.contains(c.method));
  });
  say("doubleclick " + std::to_string(QGuiApplication::styleHints()->mouseDoubleClickInterval()));
  vpn.invokeMethod(std::string(channel::vpn::kSetFloatingOverlay), floatingArgs(accounts));

  bool ready = false;
  std::map<std::string, QRect> reported;
  QPointer<QMenu> reportedMenu;
  QPointer<QWidget> reportedHint;
  int commandsDone = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const auto& buttons = bridge.floating().buttons();
    bool allShown = !buttons.empty();
    for (const FloatingButton& b : buttons) {
      QWindow* handle = b.window->windowHandle();
      if (handle == nullptr || !handle->isExposed()) allShown = false;
    }
    const std::map<std::string, QWidget*> shown = shownButtons(bridge);
    for (const auto& [id, w] : shown) {
      QWindow* handle = w->windowHandle();
      if (handle == nullptr || !handle->isExposed() || !w->isVisible()) continue;
      const QRect g = w->frameGeometry();
      auto it = reported.find(id);
      if (it == reported.end() || it->second != g) {
        reported[id] = g;
        say("button " + id + " " + rect(g));
      }
    }
    for (auto it = reported.begin(); it != reported.end();) {
      auto now = shown.find(it->first);
      if (now == shown.end() || !now->second->isVisible()) {
        say("hidden " + it->first);
        it = reported.erase(it);
      } else {
        ++it;
      }
    }
    if (allShown && !ready) {
      ready = true;
      say("ready");
    }
    for (ToolOverlay* o : bridge.overlays().all()) {
      OverlayHintWindow* hint = o->hintWindow();
      if (hint != nullptr && hint->isVisible() && hint != reportedHint) {
        reportedHint = hint;
        say("hint " + rect(hint->frameGeometry()));
      }
    }
    QMenu* menu = bridge.floating().openMenu();
    if (menu == nullptr) menu = bridge.overlays().remote().openMenu();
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
      } else if (word == "tools") {
        const QStringList words = rest.split(' ', Qt::SkipEmptyParts);
        const int n = words.value(0).toInt();
        const std::string folder = words.value(1).toStdString();
        std::set<std::string> kinds;
        for (int k = 2; k < words.size(); ++k) kinds.insert(words[k].toStdString());
        for (const ToolSetter& t : kToolSetters) {
          vpn.invokeMethod(std::string(t.method), toolArgs(kinds.contains(t.kind), n, folder, t.kind));
        }
      } else if (word == "grab") {
        QRect area;
        for (const auto& [id, w] : shownButtons(bridge)) {
          if (w->isVisible()) area = area.united(w->frameGeometry());
        }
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
