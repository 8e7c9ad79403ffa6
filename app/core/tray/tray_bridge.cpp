/*
 * Joins the desktop host to the session in both directions. The constructor registers `handle`
 * under the names in `kAnswered` and as the fallback, subscribes to the session's state and makes
 * the first pushes. A host call walks down the name tests in `handle` and ends in the VPN
 * controller, the quick actions or a flow of the bridge. State changes go through `later` to the
 * push methods, which read the state again when they run. Coroutines that use the bridge after a
 * wait take a token of `life_` first and stop once it is gone.
 */
#include "app/core/tray/tray_bridge.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/applock/app_lock_controller.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/host/messenger_host.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/session/app_session.h"
#include "app/core/settings/floating_button_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/detached.h"
#include "app/core/vpn_control/server_rotation.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/l10n/catalogue/tray_strings.h"
#include "common/vpn_channel_methods.h"

#include <QTimer>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace ql {
namespace {

namespace tray = channel::tray;

// The length is passed along because a string_view need not end in a zero byte.
QString name(std::string_view method) {
  return QString::fromUtf8(method.data(), static_cast<qsizetype>(method.size()));
}

// The methods the bridge answers by name; any other name goes to its
// fallback and is answered with null.
constexpr std::array kAnswered = {
    tray::kTrayQuery,          tray::kForceRedraw,
    tray::kActivateSlot,       tray::kToggle,
    tray::kChangeServer,       tray::kRepair,
    tray::kFsToggle,           tray::kRecordToggle,
    tray::kScreenshotCapture,  tray::kScreenshotCaptureLong,
    tray::kNotesFromClipboard, tray::kTextNote,
    tray::kVoiceToggle,        tray::kOverlayAction,
    tray::kPhotoAction,        tray::kRemoteToggle,
};

// An argument that must be text when present: absent or null gives "", any
// other type fails the call.
QString textArgument(const QVariantMap& args, const char* key) {
  const QVariant v = args.value(QLatin1String(key));
  if (!v.isValid() || v.isNull()) return {};
  // Nothing is converted: the number 5 fails instead of becoming "5". In `handle` the exception
  // leaves through the task unless the branch has its own try.
  if (v.typeId() != QMetaType::QString) {
    throw std::invalid_argument(std::string("the argument \"") + key + "\" is not text");
  }
  return v.toString();
}

// "openedApp" counts only when it is the boolean true.
bool openedAppOf(const QVariantMap& args) {
  const QVariant v = args.value(QStringLiteral("openedApp"));
  // The type is tested first because `toBool` alone would also turn the number 1 or the text
  // "true" into true.
  return v.typeId() == QMetaType::Bool && v.toBool();
}

bool startsWith(const QString& text, std::string_view prefix) { return text.startsWith(name(prefix)); }

// One push whose failure makes the bridge forget what it remembered as
// sent, so the next occasion sends again.
// `remembered` belongs to the bridge: it is touched only while `token`
// says the bridge still exists.
template <typename T>
QCoro::Task<void> pushRemembered(HostChannel* host, QString method, QVariantMap args, std::optional<T>* remembered,
                                 T sent, LifeToken token) {
  bool delivered = false;
  try {
    const HostOutcome outcome = co_await host->invoke(std::move(method), std::move(args));
    // An error outcome that arrives without an exception counts as undelivered too.
    delivered = outcome.kind == HostOutcome::Kind::result;
  } catch (...) {
    // Not delivered: forgotten below, so the next occasion sends again.
  }
  // The token is tested before `remembered` is read, since the pointer leads into the bridge. The
  // comparison protects a newer push: if true was sent while an earlier false was still waiting,
  // the failure of false leaves the remembered true in place.
  if (!delivered && token.alive() && *remembered == sent) remembered->reset();
}

QCoro::Task<void> dropPendingOverlayAction(TrayFace& host) {
  try {
    (void)co_await host.consumePendingOverlayAction();
  } catch (...) {
    // Nothing was pending, or the host cannot say: nothing to drop.
  }
}

}  // namespace

// `context_` refers to `view_`, and both action objects refer to `context_`, so the declaration
// order of these members matters. The token starts out empty because `life_` is declared last and
// does not exist yet when `context_` is built.
TrayBridge::TrayBridge(AppSession& session, TrayBridgeOptions options)
    : session_(session),
      lockApp_(std::move(options.lockApp)),
      context_{
          session.settings(), session.fileServers(), session.core().vpnPlatformChannel(), view_, options.tools, {}},
      actions_(context_, false),
      actionsBackground_(context_, true) {
  context_.life = life_.token();
  HostCalls& calls = session_.core().hostCalls();
  for (std::string_view method : kAnswered) {
    const QString m = name(method);
    // The lambda is no coroutine itself. `handle` takes the name and the arguments by value, so
    // they live in its own frame across waits.
    calls_.push_back(calls.on(m, [this, m](QVariantMap args) { return handle(m, std::move(args)); }));
  }
  calls_.push_back(
      calls.otherwise([this](QString method, QVariantMap args) { return handle(method, std::move(args)); }));
  watch();
  rebuild();
}

TrayBridge::~TrayBridge() {
  // Calls still waiting stop at their next step.
  life_.end();
  calls_.clear();
}

// The actions reach the hooks through the reference in `context_`, so assigning to the same
// `view_` object is enough for them to see the new ones.
void TrayBridge::setView(TrayViewHooks view) {
  view_ = std::move(view);
  rebuild();
}

void TrayBridge::rebuild() {
  pushFolderTray(session_.fileServers().activeState().get());
  pushVpnOwnership();
  pushTraySlots();
}

// `guard_` is the timer's context object: Qt drops the pending call when it is destroyed, so work
// that captured `this` does not run after the bridge has gone.
void TrayBridge::later(std::function<void()> work) { QTimer::singleShot(0, &guard_, std::move(work)); }

void TrayBridge::watch() {
  // The delivered values are ignored. Two changes in one turn queue two pieces of work that both
  // read the latest state; the second folder push then finds nothing new, while the slots are sent
  // twice.
  fileState_ = session_.fileServers().activeState().subscribe([this](const FileServerState&, const FileServerState&) {
    later([this] {
      pushFolderTray(session_.fileServers().activeState().get());
      pushTraySlots();
    });
  });
  // Ownership is judged against the active slot, so it can change here although the stored owner
  // stayed the same.
  activeSlotWatch_ = session_.settings().activeSlotId().subscribe([this](const std::string&, const std::string&) {
    later([this] {
      pushVpnOwnership();
      pushTraySlots();
    });
  });
  vpnStatusWatch_ =
      session_.vpn().vpnStatus().subscribe([this](const AsyncValue<VpnState>&, const AsyncValue<VpnState>&) {
        later([this] {
          pushVpnOwnership();
          pushTraySlots();
          // The VPN buttons' owner marks follow the tunnel.
          runDetached(session_.settings().floatingButton().syncOverlay(), "sending the VPN button's configuration",
                      session_.core().errorLogHandle());
        });
      });
  languageWatch_ = session_.settings().appLocale().watch(
      [this](const std::optional<std::string>&, const std::optional<std::string>&) {
        later([this] { pushTraySlots(); });
      });
}

// ---- Pushes ----

void TrayBridge::pushTraySlots() {
  SettingsStore& repo = session_.settings().settingsStore();
  std::vector<TraySlot> list = FloatingButtonSettings(repo).macUtilsTraySlots();
  const std::string active = AccountSlots(repo).getOrCreateClientId();
  const FileServerState& live = session_.fileServers().activeState().get();
  QVariantList entries;
  for (TraySlot& slot : list) {
    // The live state belongs to the active slot; the other entries go out with the values they
    // were loaded with.
    if (slot.clientId == active) {
      slot.fsRunning = live.running;
      slot.fsRemote = live.config.remoteEnabled;
      slot.syncEnabled = live.syncEnabled;
      slot.syncing = live.syncing;
    }
    entries.push_back(fromChannelValue(slot.toChannel()));
  }
  const QVariantMap strings = buildTrayStrings(*actions_.l());
  // The count comes from `list`, because `entries` is moved from in the same call and the order in
  // which arguments are evaluated is not fixed.
  session_.core().runDetached(session_.core().vpnPlatformChannel().setTraySlots(
                                  std::move(entries), static_cast<std::int64_t>(list.size()), strings),
                              "sending the tray's slots");
}

void TrayBridge::pushFolderTray(const FileServerState& state) {
  HostChannel* host = session_.core().hostChannel();
  // Leaves before anything is remembered, so a push made once there is a channel still sends.
  if (host == nullptr) return;
  // The first flag needs a running server as well as remote access: running with remote access
  // off, sync on and idle gives (false, true, false).
  const FolderTriple triple{state.running && state.config.remoteEnabled, state.syncEnabled, state.syncing};
  if (sentFolder_ == triple) return;
  // Must be set before the push starts. The coroutine runs at once up to its first wait and may
  // already clear the value after a failure; setting it afterwards would mark a failed send as
  // delivered.
  sentFolder_ = triple;
  QVariantMap args =
      hostArguments(channel::FolderTrayArgs{std::get<0>(triple), std::get<1>(triple), std::get<2>(triple)}.toChannel());
  // The returned task can be dropped: the coroutine has already started, runs on by itself and
  // catches what the call throws.
  pushRemembered(host, name(channel::vpn::kSetFolderTray), std::move(args), &sentFolder_, triple, life_.token());
}

void TrayBridge::pushVpnOwnership() {
  HostChannel* host = session_.core().hostChannel();
  if (host == nullptr) return;
  const bool other = vpnOwnedByOther();
  if (sentOwnership_ == other) return;
  sentOwnership_ = other;
  pushRemembered(host, name(channel::vpn::kSetVpnOwnedByOther), hostArguments(channel::ValueArgs{other}.toChannel()),
                 &sentOwnership_, other, life_.token());
}

bool TrayBridge::vpnOwnedByOther() {
  SettingsStore& repo = session_.settings().settingsStore();
  const std::optional<std::string> owner = AccountSlots(repo).getVpnOwnerSlot();
  return owner.has_value() && *owner != AccountSlots(repo).getOrCreateClientId();
}

// ---- Helpers ----

std::string TrayBridge::activeSlot() { return AccountSlots(session_.settings().settingsStore()).getOrCreateClientId(); }

std::optional<std::string> TrayBridge::knownSlot(const QString& text) {
  const std::string slot = text.toStdString();
  // Empty text and no value are different answers: callers test the optional, so "" goes on as the
  // active slot and an unknown slot stops the action. The active slot passes without a look at the
  // list.
  if (slot.empty() || slot == activeSlot()) return slot;
  const auto slotList = AccountSlots(session_.settings().settingsStore()).listAccountSlots();
  const bool known =
      std::any_of(slotList.begin(), slotList.end(), [&](const AccountSlot& s) { return s.clientId == slot; });
  if (!known) return std::nullopt;
  return slot;
}

QCoro::Task<void> TrayBridge::makeActive(std::string slot) {
  if (slot.empty() || slot == activeSlot()) co_return;
  const LifeToken token = life_.token();
  co_await AccountSlots(session_.settings().settingsStore()).switchActiveSlot(slot);
  if (token.gone()) co_return;
  // Every reader of the active slot rebuilds from the store.
  session_.settings().refreshActiveSlotId();
  session_.accounts().invalidateActiveAccount();
}

QCoro::Task<void> TrayBridge::toggleVpn() {
  const std::optional<VpnState> state = session_.vpn().vpnStatus().get().value;
  // A status without a value equals none of these and so leads to a connect. A paused tunnel
  // counts as up, so the toggle disconnects it.
  const bool up = state == VpnState::connecting || state == VpnState::connected || state == VpnState::paused;
  if (!up) {
    ConnectOptions options;
    options.freshConfig = true;
    options.userInitiated = true;
    // A failed connect shows nothing here; the status says what happened.
    try {
      co_await session_.vpnController().connect(std::move(options));
    } catch (...) {
      // The home screen and the tray's VPN icon show the failed state.
    }
    co_return;
  }
  // Another account's tunnel is left alone.
  if (vpnOwnedByOther()) co_return;
  // Unlike a failed connect, an exception from here is not caught and reaches the caller of
  // `handle`.
  co_await session_.vpnController().disconnect();
}

QCoro::Task<void> TrayBridge::goToFolder() {
  // Each hook is tested before it is called, since calling an empty std::function throws.
  if (view_.hasPages && view_.goToFolderBrowser && view_.hasPages()) view_.goToFolderBrowser();
  co_return;
}

void TrayBridge::forceRedraw() {
  if (view_.forceRedraw) view_.forceRedraw();
}

void TrayBridge::lockApp() {
  if (lockApp_) {
    lockApp_();
  } else {
    session_.appLock().lock();
  }
}

QCoro::Task<void> TrayBridge::fsToggle(std::string slot) {
  const LifeToken token = life_.token();
  (void)co_await actions_.fsToggle(std::move(slot));
  if (token.gone()) co_return;
  // The file-server watch follows the active slot's state, so a switch made for another slot needs
  // this push of its own. It is skipped when the toggle throws.
  pushTraySlots();
}

QCoro::Task<void> TrayBridge::remoteToggle(std::string slot) {
  const LifeToken token = life_.token();
  (void)co_await actions_.remoteToggle(std::move(slot));
  if (token.gone()) co_return;
  pushTraySlots();
}

QCoro::Task<void> TrayBridge::returnToPreviousApp(bool openedApp) {
  if (!openedApp) co_return;
  co_await session_.core().vpnPlatformChannel().returnToPreviousApp();
}

QCoro::Task<void> TrayBridge::photoFlow(std::string slot, bool openedApp, bool fromOverlay) {
  const LifeToken token = life_.token();
  // The slot is fixed before the camera opens. If the active slot changes meanwhile, the sync
  // still wakes for the slot whose folder took the photos.
  const std::string id = slot.empty() ? activeSlot() : slot;
  const std::string root = actions_.rootOf(id);
  OverlayActions& reporter = openedApp ? actionsBackground_ : actions_;
  // Ends without returning to the previous app. Only a call that came through `overlayAction`
  // sends this message by way of `reporter`; a direct photo call uses the foreground actions even
  // with `openedApp`.
  if (root.empty()) {
    (fromOverlay ? reporter : actions_).notify(actions_.l()->fsNoFolder());
    co_return;
  }
  int saved = 0;
  PhotoCapture* camera = context_.tools.photos;
  if (camera != nullptr && view_.hasPages && view_.hasPages()) saved = co_await camera->shoot(root);
  if (token.gone()) co_return;
  // With no camera, no pages or no photo taken, `saved` is 0: no sync and no message, but the
  // return to the previous app still follows.
  if (saved > 0) {
    actions_.wakeSync(id);
    reporter.notify(actions_.l()->fbAddedFiles(saved));
  }
  co_await returnToPreviousApp(openedApp);
}

QCoro::Task<void> TrayBridge::overlayAction(QString action, bool openedApp) {
  const LifeToken token = life_.token();
  const qsizetype cut = action.indexOf(QStringLiteral("::"));
  // "voice_toggle::abc" has its cut at 12, so the slot is the text from 14 on, "abc". Without "::"
  // the cut is -1 and the slot stays empty, meaning the active one.
  const std::string slot = cut >= 1 ? action.mid(cut + 2).toStdString() : std::string();
  const bool notes = startsWith(action, "notes_paste");
  const bool text = startsWith(action, "text_note");
  const bool voice = startsWith(action, "voice_toggle");
  const bool photo = startsWith(action, "photo_");
  // Tested before the pending action is dropped, so an unknown name leaves that one with the host.
  if (!notes && !text && !voice && !photo) co_return;

  // The host's pending action is dropped; nobody waits for that.
  runDetached(dropPendingOverlayAction(session_.core().vpnPlatformChannel()), "dropping the pending overlay action");

  OverlayActions& chosen = openedApp ? actionsBackground_ : actions_;
  if (notes) {
    co_await chosen.clipboardToNotes(slot);
  } else if (text) {
    (void)co_await actions_.textNote(slot);
  } else if (voice) {
    (void)co_await chosen.voiceToggle(slot);
  } else {
    co_await photoFlow(slot, openedApp, true);
    // `photoFlow` has already handled the return to the previous app; going on would ask for it a
    // second time.
    co_return;
  }
  if (token.gone()) co_return;
  co_await returnToPreviousApp(openedApp);
}

// ---- Calls ----

QCoro::Task<HostOutcome> TrayBridge::handle(QString method, QVariantMap args) {
  const LifeToken token = life_.token();
  const auto is = [&method](std::string_view m) { return method == name(m); };
  const HostOutcome done = HostOutcome::ok();

  if (is(tray::kTrayQuery)) {
    pushTraySlots();
    co_return done;
  }
  if (is(tray::kForceRedraw)) {
    lockApp();
    forceRedraw();
    co_return done;
  }
  if (is(tray::kActivateSlot)) {
    // Both arguments are read before the lock and the switch, so one of the wrong type fails the
    // call with nothing changed.
    const QString client = textArgument(args, "clientId");
    const QString target = textArgument(args, "target");
    lockApp();
    // An unknown slot skips the switch only; the page change and the redraw below still happen.
    if (const std::optional<std::string> slot = knownSlot(client)) co_await makeActive(*slot);
    if (token.gone()) co_return done;
    if (target == QLatin1String("folder")) {
      try {
        co_await goToFolder();
      } catch (...) {
        // The window is shown all the same, on the page it had.
      }
    }
    forceRedraw();
    co_return done;
  }
  if (is(tray::kToggle)) {
    const std::optional<std::string> slot = knownSlot(textArgument(args, "clientId"));
    if (!slot) co_return done;
    // The switch comes first, so `toggleVpn` compares the owner with the slot just pressed. If A
    // owns a running tunnel and B is pressed, B becomes active and the tunnel stays up.
    co_await makeActive(*slot);
    if (token.gone()) co_return done;
    co_await toggleVpn();
    co_return done;
  }
  // The user asked from the tray: the outcome is said, in the window's snack
  // bar when it has pages, else through the host (as the quick actions do).
  // The host's call is answered with null either way.
  if (is(tray::kChangeServer)) {
    std::optional<QString> said;
    try {
      said = co_await rotateDefaultServer(session_.vpnController(), session_.settings());
    } catch (...) {
      // Said below: a damaged server list or a failed reconnect.
    }
    if (token.gone()) co_return done;
    if (!said) {
      const std::unique_ptr<AppLocalizations> l = actions_.l();
      said = l->trayChangeServerFailed(l->navQuickSettings());
    }
    actions_.notify(*said);
    co_return done;
  }
  if (is(tray::kRepair)) {
    bool repaired = false;
    try {
      repaired = co_await session_.vpnController().repairConnection();
    } catch (...) {
      // Told as a failed repair below.
    }
    if (token.gone()) co_return done;
    const std::unique_ptr<AppLocalizations> l = actions_.l();
    actions_.notify(repaired ? l->repairOk() : l->repairFail());
    co_return done;
  }
  if (is(tray::kFsToggle) || is(tray::kRemoteToggle)) {
    // The try also covers reading the argument, so here a wrong type is answered with null instead
    // of failing the call.
    try {
      const std::optional<std::string> slot = knownSlot(textArgument(args, "clientId"));
      if (slot) {
        if (is(tray::kFsToggle)) {
          co_await fsToggle(*slot);
        } else {
          co_await remoteToggle(*slot);
        }
      }
    } catch (...) {
      // A server that failed to start says so in its state and the tray's folder icon.
    }
    co_return done;
  }
  if (is(tray::kRecordToggle)) {
    // The slot is passed on without `knownSlot`. The answer carries the recording state instead of
    // null.
    const bool running = co_await actions_.recordToggle(textArgument(args, "clientId").toStdString());
    co_return HostOutcome::ok(running);
  }
  if (is(tray::kScreenshotCapture) || is(tray::kScreenshotCaptureLong)) {
    co_await actions_.screenshot(textArgument(args, "clientId").toStdString());
    co_return done;
  }
  if (is(tray::kNotesFromClipboard)) {
    co_await actions_.clipboardToNotes(textArgument(args, "clientId").toStdString());
    co_return done;
  }
  if (is(tray::kTextNote)) {
    const bool saved = co_await actions_.textNote(textArgument(args, "clientId").toStdString());
    co_return HostOutcome::ok(saved);
  }
  if (is(tray::kVoiceToggle)) {
    const bool running = co_await actions_.voiceToggle(textArgument(args, "clientId").toStdString());
    co_return HostOutcome::ok(running);
  }
  if (is(tray::kOverlayAction)) {
    try {
      const QVariant action = args.value(QStringLiteral("action"));
      QString actionName;
      // More lenient than `textArgument`: a value with no text form becomes "", which matches no
      // prefix, so `overlayAction` does nothing.
      if (action.isValid() && !action.isNull()) actionName = action.toString();
      const bool openedApp = openedAppOf(args);
      co_await overlayAction(std::move(actionName), openedApp);
    } catch (...) {
      // The quick actions give their own messages; nothing is left to say.
    }
    co_return done;
  }
  if (is(tray::kPhotoAction)) {
    try {
      const QString client = textArgument(args, "clientId");
      co_await photoFlow(client.toStdString(), openedAppOf(args), false);
    } catch (...) {
      // The photo flow gives its own messages; nothing is left to say.
    }
    co_return done;
  }
  // Any other name: nothing, and null.
  co_return done;
}

}  // namespace ql
