#include "app/core/session/entry_points.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/capture/quick_capture.h"
#include "app/core/fileshare/file_server_control.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/error_log.h"
#include "app/core/storage/prefs_store.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "common/vpn_channel_methods.h"

#include <exception>
#include <string>
#include <vector>

namespace ql {
namespace {

QString name(std::string_view method) {
  return QString::fromLatin1(method.data(), static_cast<qsizetype>(method.size()));
}

// The last report of a job that failed; the host may be gone already, so an
// error of that call is dropped.
QCoro::Task<void> reportFailure(EntryPointChannel& channel, std::string_view method, std::exception_ptr error) {
  try {
    co_await channel.call(name(method), QString::fromStdString(describeError(error)));
  } catch (...) {
    // The host may be gone already (see above).
  }
}

// A question whose answer must be a text or none; anything else the host
// reports is an error.
std::optional<QString> textOrNone(const HostOutcome& outcome, std::string_view method) {
  if (outcome.kind == HostOutcome::Kind::notImplemented) throw NotImplementedError(name(method));
  if (outcome.kind == HostOutcome::Kind::platformError) throw PlatformError(outcome.code, outcome.message);
  if (isNone(outcome.value)) return std::nullopt;
  if (!isText(outcome.value)) throw HostResultError("the answer to " + std::string(method) + " is not a text");
  return outcome.value.toString();
}

// One slot's server with remote access on; false when it did not get there.
QCoro::Task<bool> bringUp(FileServerControl& server) {
  try {
    if (!server.state().running) co_await server.start();
    if (server.state().running && !server.state().config.remoteEnabled) co_await server.setRemoteEnabled(true);
    co_return server.state().running&& server.state().config.remoteEnabled;
  } catch (...) {
    co_return false;
  }
}

}  // namespace

EntrySession::EntrySession(const EntryPointOptions& options) : prefs_(options.openPrefs()) {
  AppSessionOptions sessionOptions = options.sessionOptions(*prefs_);
  sessionOptions.container.prefs = prefs_.get();
  session_ = std::make_unique<AppSession>(std::move(sessionOptions));
}

EntrySession::~EntrySession() {
  session_.reset();
  prefs_.reset();
}

QCoro::Task<void> overlayActionMain(EntryPointChannel& channel, EntryPointOptions options) {
  namespace m = channel::overlay_action;
  std::optional<QString> action;
  try {
    action = textOrNone(co_await channel.call(name(m::kGetAction)), m::kGetAction);
  } catch (...) {
    // No answer: change the server, the action a host most often asks for.
  }
  std::exception_ptr failure;
  try {
    auto entry = std::make_unique<EntrySession>(options);
    VpnController& vpn = entry->session().vpnController();
    if (action == QStringLiteral("repair")) {
      (void)co_await vpn.repairConnection();
    } else {
      (void)co_await vpn.rotateToNextForeignServer();
    }
    entry.reset();
    co_await channel.call(name(m::kDone));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  co_await reportFailure(channel, m::kFailed, failure);
}

QCoro::Task<std::unique_ptr<EntrySession>> remoteAutoStartMain(EntryPointChannel& channel, EntryPointOptions options) {
  namespace m = channel::remote_autostart;
  std::exception_ptr failure;
  try {
    auto entry = std::make_unique<EntrySession>(options);
    AppSession& s = entry->session();
    std::vector<std::string> flagged;
    for (const AccountSlot& slot : AccountSlots(s.settings().settingsStore()).listAccountSlots()) {
      if (s.settings().appSettings().getRemoteAccessAutoStartForSlot(slot.clientId)) flagged.push_back(slot.clientId);
    }
    if (flagged.empty()) {
      entry.reset();
      co_await channel.call(name(m::kIdle));
      co_return std::unique_ptr<EntrySession>();
    }
    // Every slot starts at once (a task runs until its first wait when
    // made); then each is awaited.
    std::vector<QCoro::Task<bool>> starting;
    starting.reserve(flagged.size());
    for (const std::string& slot : flagged) starting.push_back(bringUp(s.fileServers().controller(slot)));
    qint64 up = 0;
    for (auto& task : starting) {
      if (co_await std::move(task)) ++up;
    }
    if (up == 0) {
      entry.reset();
      co_await channel.call(name(m::kFailed), QStringLiteral("ни один слот не поднялся"));
      co_return std::unique_ptr<EntrySession>();
    }
    co_await channel.call(name(m::kStarted), QVariant::fromValue<qint64>(up));
    co_return entry;
  } catch (...) {
    failure = std::current_exception();
  }
  co_await reportFailure(channel, m::kFailed, failure);
  co_return std::unique_ptr<EntrySession>();
}

QCoro::Task<void> notesPasteMain(EntryPointChannel& channel, EntryPointOptions options, ClipboardNotes* clipboard,
                                 std::optional<LocaleCode> platform) {
  namespace m = channel::notes_paste;
  std::unique_ptr<EntrySession> entry;
  std::exception_ptr failure;
  try {
    entry = std::make_unique<EntrySession>(options);
    AppSession& s = entry->session();
    SettingsStore& repo = s.settings().settingsStore();
    const std::unique_ptr<AppLocalizations> strings =
        appLocalizationsOutsideViews(s.settings().appLocale().value(), platform);
    for (;;) {
      const std::optional<QString> asked = textOrNone(co_await channel.call(name(m::kGetSlot)), m::kGetSlot);
      if (!asked) break;
      const std::string slot = asked->isEmpty() ? AccountSlots(repo).getOrCreateClientId() : asked->toStdString();
      const std::string root = s.fileServers().controller(slot).state().config.rootPath;
      QVariantMap report;
      if (root.empty()) {
        report = {{QStringLiteral("saved"), 0}, {QStringLiteral("message"), strings->fsNoFolder()}};
      } else {
        if (clipboard == nullptr) throw std::runtime_error("saving the clipboard is not available here");
        const AppSettings& app = s.settings().appSettings();
        const int saved = co_await clipboard->saveClipboardToNotes(root, app.pasteImageFormat(), app.pasteTextFormat());
        report = {{QStringLiteral("saved"), saved},
                  {QStringLiteral("message"), saved < 1 ? strings->fbClipboardEmpty() : strings->fbPasted(saved)}};
      }
      co_await channel.call(name(m::kDone), report);
    }
    co_await channel.call(name(m::kAllDone));
  } catch (...) {
    failure = std::current_exception();
  }
  entry.reset();
  if (failure) co_await reportFailure(channel, m::kFailed, failure);
}

}  // namespace ql
