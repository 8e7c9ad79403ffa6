#pragma once
// The windowless entry points. A host may start one of them, by name, in an
// engine instance of its own instead of the application: each runs one
// short job over a session made for it alone (its own preferences store,
// nothing started), asks and reports on a channel of its own, and shows no
// screen. The desktop host of this system starts none of them.

#include "app/core/host/host_channel.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/session/app_session.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ql {

class ClipboardNotes;
class PrefsStore;

struct EntryPointOptions {
  // Opens the preferences store; a failure ends the job in "failed".
  std::function<std::unique_ptr<PrefsStore>()> openPrefs;
  // The session's options over that store (`container.prefs` is set to it).
  std::function<AppSessionOptions(PrefsStore&)> sessionOptions;
};

// A session with the preferences store it stands on; the session goes first.
class EntrySession {
 public:
  explicit EntrySession(const EntryPointOptions& options);
  ~EntrySession();
  EntrySession(const EntrySession&) = delete;
  EntrySession& operator=(const EntrySession&) = delete;

  AppSession& session() { return *session_; }

 private:
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<AppSession> session_;
};

// "quilvpn/overlay_action": asks "getAction"; "repair" repairs the VPN
// connection, anything else (also no answer or a failed question) changes
// to another foreign server; then "done", or "failed" with the error's text.
QCoro::Task<void> overlayActionMain(EntryPointChannel& channel, EntryPointOptions options);

// "quilvpn/remote_autostart": brings up, all at once, the file servers with
// remote access of the slots whose remote-access autostart is on. "idle"
// when no slot asks; "started" with how many came up, and the session is
// returned so their servers go on running for as long as the host keeps it;
// "failed" when none came up or on an error (and nothing is returned).
QCoro::Task<std::unique_ptr<EntrySession>> remoteAutoStartMain(EntryPointChannel& channel, EntryPointOptions options);

// "quilvpn/notes_paste": for each slot "getSlot" names ("" the active slot,
// none ends), saves the clipboard into the slot's "#notes" with the stored
// formats and reports {"saved", "message"} by "done"; then "allDone". The
// messages are in the stored language, else `platform`'s, else English.
// Without a clipboard saver every paste fails.
QCoro::Task<void> notesPasteMain(EntryPointChannel& channel, EntryPointOptions options, ClipboardNotes* clipboard,
                                 std::optional<LocaleCode> platform);

}  // namespace ql
