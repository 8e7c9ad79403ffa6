/*
 * Carries out the quick actions of one account slot: notes, captures and recordings saved through
 * the given tools, and the switches for the file server and remote access. A saving action
 * resolves the slot to an id, looks up its shared root, awaits a tool, tells the result through
 * notify and wakes the sync. The coroutines may outlive this object, so each copies the life token
 * first and asks it after an await before touching members again. Exceptions from the tools end as
 * a message or as the returned state, while the two server switches let them through to the
 * caller.
 */
#include "app/core/tray/overlay_actions.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/providers/settings_services.h"
#include "app/core/settings/app_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/util/safe_name.h"
#include "app/l10n/catalogue/lookup_app_localizations.h"
#include "common/unique_path.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <exception>
#include <system_error>

namespace ql {
namespace {

QString notesFolderOf(const std::string& root) {
  return QDir(QString::fromStdString(root))
      .filePath(QString::fromUtf8(kNotesFolderName.data(), kNotesFolderName.size()));
}

// The task is taken by value so that this coroutine's frame owns it while it runs; a reference
// would dangle once fireAndForget returns.
QCoro::Task<void> swallowed(QCoro::Task<void> task) {
  try {
    co_await task;
  } catch (...) {
    // Work started and left: nobody waits for its outcome.
  }
}

// Started and left to run (the coroutine keeps its own frame until it
// ends): messages and state hints to the host, and sync wake-ups, whose
// failures matter to nobody here.
void fireAndForget(QCoro::Task<void> task) { swallowed(std::move(task)); }

}  // namespace

// ---- Helpers ----

std::string OverlayActions::slotOf(const std::string& slot) {
  // An empty slot stands for this installation's own client id. A resolved id passes through
  // unchanged, so resolving twice does no harm.
  return slot.empty() ? AccountSlots(context_.settings.settingsStore()).getOrCreateClientId() : slot;
}

bool OverlayActions::isKnownSlot(const std::string& slot) {
  const std::string id = slotOf(slot);
  // The own id counts as known without being looked up in the list.
  if (id == AccountSlots(context_.settings.settingsStore()).getOrCreateClientId()) return true;
  const auto slotList = AccountSlots(context_.settings.settingsStore()).listAccountSlots();
  return std::any_of(slotList.begin(), slotList.end(), [&](const AccountSlot& s) { return s.clientId == id; });
}

// Empty both for an unknown slot and for one without a folder; the actions answer either with the
// same "no folder" message.
std::string OverlayActions::rootOf(const std::string& slot) {
  // A slot this installation does not have gets no file server made for it.
  if (!isKnownSlot(slot)) return {};
  return context_.files.controller(slotOf(slot)).state().config.rootPath;
}

// Made afresh for each message, so a changed language setting applies from the next one. Callers
// use the result within a single expression, for which the temporary lives long enough.
std::unique_ptr<AppLocalizations> OverlayActions::l() {
  return appLocalizationsOutsideViews(context_.settings.appLocale().value(), platformLocale());
}

void OverlayActions::notify(const QString& text) {
  if (text.isEmpty()) return;
  const TrayViewHooks& view = context_.view;
  // The snack bar needs a page to appear on; in the background, or without pages or hooks, the
  // text goes to the host as a system message.
  if (!background_ && view.hasPages && view.showSnackBar && view.hasPages()) {
    view.showSnackBar(text);
    return;
  }
  // A host without the method (this desktop host) drops it.
  fireAndForget(context_.host.notifySystemMessage(text));
}

// Expects an id already resolved by slotOf, as an empty slot is not translated here. The pass is
// not awaited, so an action returns before the sync has finished.
void OverlayActions::wakeSync(const std::string& slot) {
  FileServerControl& server = context_.files.controller(slot);
  fireAndForget(server.syncWithDevices({}, true));
}

std::optional<std::string> OverlayActions::uniqueDest(const std::string& folder, const std::string& name) {
  const NameParts parts = splitExtension(name);
  try {
    // A failing file system becomes an empty result; other exceptions travel on to the catch block
    // in textNote.
    return uniquePath(folder, parts.stem, parts.extension);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

std::optional<std::string> OverlayActions::noteFileName(const std::string& name) {
  // Cutting at both kinds of slash keeps a typed path from choosing another folder: "a/b\c.txt"
  // leaves "c.txt". A name ending in a slash leaves an empty string for isSafeName to judge.
  const std::size_t cut = name.find_last_of("/\\");
  std::string last = cut == std::string::npos ? name : name.substr(cut + 1);
  if (!isSafeName(last)) return std::nullopt;
  return last;
}

// ---- Actions ----

QCoro::Task<bool> OverlayActions::textNote(std::string slot) {
  // Copied into the coroutine's frame, because context_ can no longer be read once the object is
  // gone.
  const LifeToken token = context_.life;
  const std::string id = slotOf(slot);
  const std::string root = rootOf(id);
  if (root.empty()) {
    notify(l()->fsNoFolder());
    co_return false;
  }
  const TrayViewHooks& view = context_.view;
  if (!view.hasPages || !view.hasPages() || context_.tools.textNotes == nullptr) co_return false;
  bool saved = false;
  try {
    std::optional<TextNote> note = co_await context_.tools.textNotes->composeTextNote();
    if (token.gone()) co_return false;
    // No note means there is nothing to save, so this ends without a message, unlike a failed
    // save.
    if (!note) co_return false;
    const std::optional<std::string> name = noteFileName(note->fileName);
    const QString folder = notesFolderOf(root);
    if (name && QDir().mkpath(folder)) {
      if (const auto path = uniqueDest(folder.toStdString(), *name)) {
        QSaveFile file(QString::fromStdString(*path));
        if (file.open(QIODevice::WriteOnly)) {
          file.write(note->text.data(), static_cast<qint64>(note->text.size()));
          // QSaveFile writes to a temporary file and puts it in place only on commit, which also
          // returns false after an earlier write error. That is why the result of write is not
          // looked at.
          saved = file.commit();
        }
      }
    }
  } catch (...) {
    saved = false;
  }
  // Asked again because an exception from the composer skips the check inside the try block.
  if (token.gone()) co_return false;
  if (!saved) {
    notify(l()->fbOpFailed());
    co_return false;
  }
  notify(l()->textNoteSaved());
  wakeSync(id);
  co_return true;
}

QCoro::Task<bool> OverlayActions::voiceToggle(std::string slot) {
  const LifeToken token = context_.life;
  VoiceNoteRecorder* recorder = context_.tools.voice;
  const std::string id = slotOf(slot);
  // Reads the recorder anew at each call, so the returned value is the state after the awaits and
  // not the one at entry.
  const auto recording = [recorder] { return recorder != nullptr && recorder->isRecording(); };
  try {
    if (!recording()) {
      const std::string root = rootOf(id);
      if (root.empty()) {
        notify(l()->fsNoFolder());
        co_return false;
      }
      bool started = false;
      if (recorder != nullptr) started = co_await recorder->start(id);
      if (token.gone()) co_return false;
      if (!started) {
        const bool noMic = recorder != nullptr && recorder->lastError() == "mic";
        notify(noMic ? l()->voiceNoMicPermission() : l()->voiceFailed());
      }
      // Sent after a failed start too, so that the host is told the actual state and not the
      // wished one.
      fireAndForget(context_.host.setVoiceRecording(QString::fromStdString(id), recording()));
      co_return recording();
    }
    // Another account's recording goes on.
    const std::string owner = recorder->recordingSlot();
    // True here means that a recording is still running, though not for this slot. An empty owner
    // does not block the stop.
    if (!owner.empty() && owner != id) co_return true;

    const std::optional<std::string> path = co_await recorder->stopAndSave(rootOf(id));
    if (token.gone()) co_return false;
    fireAndForget(context_.host.setVoiceRecording(QString::fromStdString(id), false));
    if (!path) {
      notify(l()->voiceFailed());
    } else {
      notify(l()->voiceSaved());
      wakeSync(id);
    }
    co_return recording();
  } catch (...) {
    // Reported as a failed recording below.
  }
  // The exception may have come out of an await during which the object went, so the token comes
  // before notify.
  if (token.gone()) co_return false;
  notify(l()->voiceFailed());
  co_return recording();
}

QCoro::Task<void> OverlayActions::clipboardToNotes(std::string slot) {
  const LifeToken token = context_.life;
  const std::string id = slotOf(slot);
  const std::string root = rootOf(id);
  if (root.empty()) {
    notify(l()->fsNoFolder());
    co_return;
  }
  // Below 0 means failure, including a missing clipboard tool or an exception; 0 means there was
  // nothing to paste; 3 means three items were saved, and only such a positive count wakes the
  // sync.
  int saved = -1;
  try {
    if (context_.tools.clipboard != nullptr) {
      const AppSettings& app = context_.settings.appSettings();
      saved =
          co_await context_.tools.clipboard->saveClipboardToNotes(root, app.pasteImageFormat(), app.pasteTextFormat());
    }
  } catch (...) {
    saved = -1;
  }
  if (token.gone()) co_return;
  if (saved < 0) {
    notify(l()->fbOpFailed());
  } else if (saved < 1) {
    notify(l()->fbClipboardEmpty());
  } else {
    notify(l()->fbPasted(saved));
    wakeSync(id);
  }
}

QCoro::Task<void> OverlayActions::screenshot(std::string slot) {
  const LifeToken token = context_.life;
  const std::string id = slotOf(slot);
  const std::string root = rootOf(id);
  if (root.empty()) {
    notify(l()->fsNoFolder());
    co_return;
  }
  // Stays empty when there is no tool, when the capture fails and when it throws, so one message
  // covers all three.
  std::optional<std::string> path;
  try {
    if (context_.tools.screenshots != nullptr) path = co_await context_.tools.screenshots->capture(root);
  } catch (...) {
    path.reset();
  }
  if (token.gone()) co_return;
  if (!path) {
    notify(l()->screenshotFailed());
    co_return;
  }
  notify(l()->screenshotSaved());
  wakeSync(id);
}

QCoro::Task<bool> OverlayActions::recordToggle(std::string slot) {
  const LifeToken token = context_.life;
  ScreenRecorder* recorder = context_.tools.screen;
  const auto recording = [recorder] { return recorder != nullptr && recorder->isRecording(); };
  try {
    const std::string id = slotOf(slot);
    const std::string root = rootOf(id);
    // Tested before the root, so a running recording can be stopped even when the slot no longer
    // has a folder.
    if (recording()) {
      const std::optional<std::string> path = co_await recorder->stop();
      if (token.gone()) co_return false;
      // Without a path there is no new file to send, so the sync is left alone.
      if (path) wakeSync(id);
    } else if (!root.empty()) {
      if (recorder != nullptr) (void)co_await recorder->start(root);
      if (token.gone()) co_return false;
      // The recorder's state decides, not the result of start, so a missing recorder is reported
      // as a failed start as well.
      if (!recording()) {
        const bool refused = recorder != nullptr && recorder->lastErrorLooksLikePermission();
        notify(refused ? l()->recordNoScreenPermission() : l()->recordStartFailed());
      }
    } else {
      notify(l()->fsNoFolder());
    }
  } catch (...) {
    // The returned state tells the host's button whether it records.
  }
  if (token.gone()) co_return false;
  co_return recording();
}

QCoro::Task<bool> OverlayActions::fsToggle(std::string slot) {
  const LifeToken token = context_.life;
  FileServerControl& server = context_.files.controller(slotOf(slot));
  co_await server.toggle();
  if (token.gone()) co_return false;
  // Runs after the switch so that the overlay is synced against the new state.
  co_await context_.settings.remoteFloatingButton().syncOverlay();
  if (token.gone()) co_return false;
  // Returns what the server reports after the awaits, so a start that did not succeed gives false.
  co_return server.state().running;
}

QCoro::Task<bool> OverlayActions::remoteToggle(std::string slot) {
  const LifeToken token = context_.life;
  FileServerControl& server = context_.files.controller(slotOf(slot));
  if (!server.state().running) co_await server.start();
  if (token.gone()) co_return false;
  // The state is read again because the start above may have failed; the setting is then left as
  // it was and returned unchanged. With the server running and remote access off, this turns it on
  // and the method returns the stored setting.
  if (server.state().running) co_await server.setRemoteEnabled(!server.state().config.remoteEnabled, true);
  if (token.gone()) co_return false;
  co_await context_.settings.remoteFloatingButton().syncOverlay();
  if (token.gone()) co_return false;
  co_return server.state().config.remoteEnabled;
}

}  // namespace ql
