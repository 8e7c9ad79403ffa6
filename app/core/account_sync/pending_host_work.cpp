#include "app/core/account_sync/pending_host_work.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/file_sharing_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/tray/overlay_actions.h"
#include "app/core/tray/tray_view.h"
#include "app/core/vpn_control/server_rotation.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "app/core/vpn_control/vpn_handoff.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"

#include <optional>
#include <vector>

namespace ql {
namespace {

const QString kQuickSettings = QStringLiteral("/quick-settings");

}  // namespace

// One pending action's run: whether the host opened the window for it,
// whether it keeps the window, and the quick actions reporting through it.
struct PendingHostWork::Run {
  Run(PendingHostWork& owner, bool opened)
      : owner(owner),
        openedApp(opened),
        context{owner.context_.settings, owner.context_.files.fileServers(), host(), hooks, owner.context_.tools,
                owner.life_.token()},
        actions(context, false) {
    hooks.hasPages = [this] { return this->owner.shown(); };
    hooks.showSnackBar = [this](const QString& text) { report(text); };
  }

  VpnPlatformChannel& host() { return owner.context_.settings.core().vpnPlatformChannel(); }

  // One message: a snack bar while the window is the action's place, else
  // a host toast.
  void report(const QString& text) {
    if (text.isEmpty()) return;
    if (!openedApp || stayInApp) {
      if (owner.shown()) owner.context_.view.showSnackBar(text);
      return;
    }
    owner.context_.settings.core().runDetached(host().showNativeToast(text), "showing a host toast");
  }

  PendingHostWork& owner;
  bool openedApp = false;
  bool stayInApp = false;
  TrayViewHooks hooks;
  OverlayActionsContext context;
  OverlayActions actions;
};

PendingHostWork::PendingHostWork(PendingHostWorkContext context) : context_(std::move(context)) {}

PendingHostWork::~PendingHostWork() = default;

bool PendingHostWork::shown() const { return context_.view.shown(); }

void PendingHostWork::consumeOverlayAction() {
  context_.settings.core().runDetached(consumeOverlayActionTask(), "running the host's pending overlay action");
}

void PendingHostWork::consumeSharedItems() {
  context_.settings.core().runDetached(consumeSharedItemsTask(), "importing the host's shared items");
}

void PendingHostWork::maybeNotifySystemMessage() {
  context_.settings.core().runDetached(maybeNotifySystemMessageTask(), "telling the host the service banner");
}

// ---- Overlay actions ----

QCoro::Task<void> PendingHostWork::consumeOverlayActionTask() {
  const LifeToken token = life_.token();
  VpnPlatformChannel& host = context_.settings.core().vpnPlatformChannel();
  const std::optional<QString> pending = co_await host.consumePendingOverlayAction();
  if (token.gone() || !pending || pending->isEmpty() || !shown()) co_return;
  const bool openedApp = co_await host.consumeOverlayOpenedApp();
  if (token.gone() || !shown()) co_return;

  // "::" at the very start belongs to the name.
  const qsizetype cut = pending->indexOf(QStringLiteral("::"));
  const std::string name = (cut >= 1 ? pending->left(cut) : *pending).toStdString();
  const std::string slot = cut >= 1 ? pending->mid(cut + 2).toStdString() : std::string();

  Run run(*this, openedApp);
  const bool finished = co_await runAction(run, name, slot);
  if (token.gone() || !finished) co_return;
  if (run.openedApp && !run.stayInApp)
    context_.settings.core().runDetached(host.returnToPreviousApp(), "sending the window back");
}

QCoro::Task<bool> PendingHostWork::runAction(Run& run, std::string name, std::string slot) {
  const LifeToken token = life_.token();
  OverlayActions& actions = run.actions;
  const std::unique_ptr<AppLocalizations> texts = actions.l();
  const auto noFolder = [&] {
    run.stayInApp = true;
    run.report(texts->fsNoFolder());
  };

  if (name == "notes_paste") {
    if (actions.rootOf(slot).empty()) {
      noFolder();
      co_return false;
    }
    co_await actions.clipboardToNotes(slot);
  } else if (name == "voice_toggle") {
    (void)co_await actions.voiceToggle(slot);
  } else if (name == "text_note") {
    (void)co_await actions.textNote(slot);
  } else if (name == "photo_scan" || name == "photo_shot") {
    const std::string root = actions.rootOf(slot);
    if (root.empty()) {
      noFolder();
      co_return false;
    }
    int saved = 0;
    if (context_.tools.photos != nullptr && shown()) saved = co_await context_.tools.photos->shoot(root);
    if (token.gone()) co_return false;
    if (saved > 0) {
      actions.wakeSync(actions.slotOf(slot));
      run.report(texts->fbAddedFiles(saved));
    }
  } else if (name == "file_server") {
    run.stayInApp = true;
    if (shown()) context_.view.goTo(kQuickSettings);
  } else if (name == "change_server") {
    if (!run.openedApp && shown()) context_.view.showSnackBar(texts->homeSearchingServer());
    const QString outcome = co_await rotateDefaultServer(context_.controller, context_.settings);
    if (token.gone()) co_return false;
    if (!run.openedApp && shown()) context_.view.hideSnackBar();
    run.report(outcome);
  } else if (name == "repair") {
    const bool repairing = co_await context_.controller.repairConnection();
    if (token.gone()) co_return false;
    run.report(repairing ? texts->homeRepairing() : texts->homeRepairFailed());
  } else if (name == "connect") {
    // A slot this installation does not have is not connected for.
    if (!actions.isKnownSlot(slot)) co_return true;
    SettingsStore& repo = context_.settings.settingsStore();
    if (!slot.empty() && slot != AccountSlots(repo).getOrCreateClientId()) {
      co_await AccountSlots(repo).switchActiveSlot(slot);
      if (token.gone()) co_return false;
      context_.settings.refreshActiveSlotId();
      context_.accounts.invalidateActiveAccount();
    }
    std::optional<std::string> owner;
    try {
      ConnectOptions options;
      options.freshConfig = true;
      co_await context_.controller.connect(std::move(options));
    } catch (const VpnOwnedByOtherAccount& e) {
      owner = e.ownerSlot;
    } catch (...) {
      // Other failures show nothing here; the status tells.
    }
    if (token.gone()) co_return false;
    if (owner) {
      run.stayInApp = true;
      if (shown()) {
        try {
          (void)co_await confirmAndHandoffVpn(context_.view.handoffDialog(), *texts, repo, context_.controller, *owner);
        } catch (...) {
          // No hand-off: the other account's tunnel stays, as after a No.
        }
      }
    }
  } else if (name == "open") {
    run.stayInApp = true;
  } else if (name == "fs_toggle" || name == "remote_toggle") {
    if (!actions.isKnownSlot(slot)) co_return true;
    if (shown()) context_.view.goTo(kQuickSettings);
    if (name == "fs_toggle") {
      const bool running = co_await actions.fsToggle(slot);
      if (token.gone()) co_return false;
      run.report(running ? texts->fsAccessOn() : texts->fsAccessOff());
    } else {
      const bool remote = co_await actions.remoteToggle(slot);
      if (token.gone()) co_return false;
      run.report(remote ? texts->fbRemoteWorldOn() : texts->fbRemoteWorldOff());
    }
  }
  // Any other name does nothing.
  co_return token.alive();
}

// ---- Shared items ----

QCoro::Task<void> PendingHostWork::consumeSharedItemsTask() {
  const LifeToken token = life_.token();
  VpnPlatformChannel& host = context_.settings.core().vpnPlatformChannel();
  const PendingSharedItems items = co_await host.consumePendingSharedItems();
  if (token.gone() || !shown()) co_return;
  if (items.files.isEmpty() && items.text.isEmpty()) co_return;

  FileServerControl& server = context_.files.fileServers().active();
  std::optional<std::string> target;
  if (items.chooseFolder) {
    co_await server.ensureDefaultRoot();
    if (token.gone() || !shown()) co_return;
    const std::string root = server.state().config.rootPath;
    if (!root.empty()) {
      const int count = static_cast<int>(items.files.size()) + (items.text.isEmpty() ? 0 : 1);
      const bool showHidden = context_.files.showHiddenFiles().get();
      const std::optional<std::string> chosen = co_await context_.view.pickShareFolder(root, count, showHidden);
      if (token.gone() || !shown()) co_return;
      if (!chosen) {
        context_.settings.core().runDetached(host.returnToPreviousApp(), "sending the window back");
        co_return;
      }
      co_await context_.settings.appSettings().setLastShareDir(*chosen);
      if (token.gone()) co_return;
      target = chosen;
    }
  }

  int count = 0;
  if (!items.files.isEmpty()) {
    std::vector<std::string> paths;
    for (const QString& f : items.files) paths.push_back(f.toStdString());
    count += co_await server.importSharedFiles(std::move(paths), target);
    if (token.gone()) co_return;
  }
  if (!items.text.isEmpty()) {
    count += co_await server.importSharedText(items.text.toStdString(), target);
    if (token.gone()) co_return;
  }
  if (!shown()) co_return;

  const std::unique_ptr<AppLocalizations> texts =
      appLocalizationsOutsideViews(context_.settings.appLocale().value(), platformLocale());
  QString message;
  if (count >= 1) {
    message = texts->homeSharedAddedToFolder(count);
  } else {
    const bool hasRoot = !context_.files.fileServers().active().state().config.rootPath.empty();
    message = hasRoot ? texts->homeSharedAddFailed() : texts->homeSharedSelectFolder();
  }
  context_.view.goTo(kQuickSettings);
  if (items.chooseFolder) {
    co_await host.showNativeToast(message);
    if (token.gone()) co_return;
    context_.settings.core().runDetached(host.returnToPreviousApp(), "sending the window back");
  } else {
    context_.view.showSnackBar(message);
  }
}

// ---- Service banner ----

QCoro::Task<void> PendingHostWork::maybeNotifySystemMessageTask() {
  try {
    const SystemMessage banner = co_await context_.settings.core().billingApiService().fetchSystemMessage();
    if (!banner.show() || !banner.id) co_return;
    SettingsStore& repo = context_.settings.settingsStore();
    if (repo.get(settings::kNotifiedSystemMessageId) == *banner.id) co_return;
    // Stored first: a failing host call never repeats the notification.
    co_await repo.set(settings::kNotifiedSystemMessageId, *banner.id);
    co_await context_.settings.core().vpnPlatformChannel().notifySystemMessage(banner.text);
  } catch (...) {
    // Offline, or a host without notifications: the banner shows it in the window.
  }
}

}  // namespace ql
