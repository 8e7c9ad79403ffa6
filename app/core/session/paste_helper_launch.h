#pragma once

#include "app/core/desktop/process_starter.h"

#include <QString>
#include <QStringList>

namespace ql {

class PrefsStore;

// The formats start-up hands to the paste helper, as stored, when they are
// ones it knows: "jpg" or "png" for pictures, "txt" or "md" for text; any
// other stored text gives the default ("jpg", "txt"), so nothing but those
// words reaches its command line.
struct PasteHelperFormats {
  QString image;
  QString text;
};
PasteHelperFormats pasteHelperFormats(const PrefsStore& prefs);

// The paste helper's file name, beside the host's program.
inline constexpr const char* kPasteHelperProgram = "ql_paste_helper";

// Start-up's three starts of the paste helper (`folder`/ql_paste_helper),
// none awaited: "--register-user" detached; "--config" with the two formats,
// not detached; and "--watch" detached when "quilvpn.app.paste_as_file.v1"
// is on and no watcher holds `watchLock` (common/paste_helper_lock.h) yet.
// Nothing when the program is not there. Returns how many were started.
int registerPasteHelper(ProcessStarter& starter, const QString& folder, const PrefsStore& prefs,
                        const QString& watchLock);

// Where the paste helper is and what starts it, for the screens that switch
// it: the host's program folder, the starter (none: nothing is started) and
// the watcher's lock file.
struct PasteHelperPlace {
  ProcessStarter* processes = nullptr;
  QString folder;
  QString watchLock;

  QString program() const;
};

// Starts the hot-key watcher ("--watch") detached; the paste helper itself
// lets only one watcher run. False when nothing could be started.
bool startPasteHelperWatcher(const PasteHelperPlace& place);

// Ends the running watcher: the process whose id the lock file records gets
// SIGTERM, and only when that process is still the paste helper's program
// of this user (never a kill by program name, which would also end other
// users' helpers and anything else of that name; a recorded id that a
// finished watcher left behind may belong to another program by now).
// False when nothing was signalled.
bool stopPasteHelperWatcher(const QString& watchLock);

// Hands the stored formats (pasteHelperFormats) to the paste helper with
// "--config" when its program is there. False when it is not.
bool pushPasteHelperFormats(const PasteHelperPlace& place, const PrefsStore& prefs);

}  // namespace ql
