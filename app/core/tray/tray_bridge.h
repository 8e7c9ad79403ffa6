#pragma once

#include "app/core/capture/quick_capture.h"
#include "app/core/host/host_channel.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/observable.h"
#include "app/core/tray/overlay_actions.h"
#include "app/core/tray/tray_view.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace ql {

class AppSession;
struct FileServerState;

struct TrayBridgeOptions {
  // The capture tools behind the quick actions (null: the tool is missing).
  QuickCaptureTools tools;
  // Locks the application (when a PIN is set and the lock is loaded) before
  // the host's "activateSlot" and "forceRedraw"; empty: the session's app
  // lock.
  std::function<void()> lockApp;
};

// The application's end of the desktop host's tray and floating buttons.
//
// Incoming: it answers the host's calls on "quilvpn/tray" (registered in the
// session's table of host calls): the tray's and the buttons' VPN toggle,
// slot activation, server change, repair, the file server's and remote
// access's switches, the quick actions (OverlayActions) and the photo flow;
// any other method is answered with null.
//
// Outgoing: it keeps the host's tray current: "setTraySlots" (every slot
// with its VPN and folder state and the tray texts in the user's language)
// on every occasion, "setFolderTray" (the active slot's folder) and
// "setVpnOwnedByOther" only when they differ from what was last sent (a
// failed send is forgotten, so the next occasion sends again). Occasions:
// the start and every `rebuild` (all three); the active slot's file-server
// state (folder, slots); the active slot (ownership, slots); the VPN status
// (ownership, slots, and the VPN button's configuration, whose owner marks
// follow the tunnel); the language (slots, for the texts). Listener work
// runs on a later turn of the event loop, after the change was delivered.
//
// Host calls are not serialised: a call that waits (a connect, the note
// editor) can be overtaken by the next one.
class TrayBridge {
 public:
  TrayBridge(AppSession& session, TrayBridgeOptions options = {});
  ~TrayBridge();
  TrayBridge(const TrayBridge&) = delete;
  TrayBridge& operator=(const TrayBridge&) = delete;

  // The window's hooks, once the root view shows the shell; pushes as a
  // rebuild does.
  void setView(TrayViewHooks view);
  // The three pushes, as on every build of the window.
  void rebuild();

  // One host call, as the table delivers it.
  QCoro::Task<HostOutcome> handle(QString method, QVariantMap args);

  // The quick actions in the foreground and the background mode.
  OverlayActions& actions() { return actions_; }
  OverlayActions& actionsBackground() { return actionsBackground_; }

  // ---- Pushes ----
  void pushTraySlots();
  void pushFolderTray(const FileServerState& state);
  void pushVpnOwnership();
  // True when a VPN owner is stored and it is not the active slot.
  bool vpnOwnedByOther();

 private:
  using FolderTriple = std::tuple<bool, bool, bool>;

  // Runs `work` on a later turn of the loop while the bridge lives.
  void later(std::function<void()> work);
  void watch();

  // The slot a call names: empty stays empty (the active slot); a slot this
  // installation does not have gives none.
  std::optional<std::string> knownSlot(const QString& text);
  std::string activeSlot();
  QCoro::Task<void> makeActive(std::string slot);
  QCoro::Task<void> toggleVpn();
  QCoro::Task<void> goToFolder();
  void forceRedraw();
  void lockApp();
  QCoro::Task<void> fsToggle(std::string slot);
  QCoro::Task<void> remoteToggle(std::string slot);
  QCoro::Task<void> overlayAction(QString action, bool openedApp);
  QCoro::Task<void> photoFlow(std::string slot, bool openedApp, bool fromOverlay);
  QCoro::Task<void> returnToPreviousApp(bool openedApp);

  AppSession& session_;
  std::function<void()> lockApp_;
  TrayViewHooks view_;
  OverlayActionsContext context_;
  OverlayActions actions_;
  OverlayActions actionsBackground_;
  QObject guard_;

  std::optional<bool> sentOwnership_;
  std::optional<FolderTriple> sentFolder_;

  std::vector<Subscription> calls_;
  Subscription fileState_;
  Subscription activeSlotWatch_;
  Subscription vpnStatusWatch_;
  Subscription languageWatch_;
  // Its coroutines and the quick actions' context take tokens of it.
  Lifetime life_;
};

}  // namespace ql
