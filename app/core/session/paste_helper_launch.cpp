/*
 * Launches the paste helper as a separate process and ends its watcher with a signal. Both ways of
 * handing over the stored formats, at start-up and on a later push, go through pasteHelperFormats
 * first. Whether a watcher runs is read from its lock file on each call, so nothing is remembered
 * here between calls.
 */
#include "app/core/session/paste_helper_launch.h"

#include "app/core/settings/setting_list.h"
#include "app/core/storage/prefs_store.h"
#include "common/paste_helper_lock.h"

#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {
namespace {

// Whether process `pid` runs the paste helper's program and belongs to this
// user: its executable's file name (a replaced file reads " (deleted)") and
// the owner of its /proc entry.
bool isOwnPasteHelper(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  struct stat st {};
  if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
  std::error_code error;
  // With the error argument a vanished process or an unreadable link is reported in `error`
  // instead of thrown, and the next line turns that into "not ours".
  std::string exe = std::filesystem::read_symlink(proc + "/exe", error).filename().string();
  if (error) return false;
  const std::string deleted = " (deleted)";
  // "ql_paste_helper (deleted)" has 25 characters; the last 10 are cut and the 15 of the program
  // name remain to be compared.
  if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0) {
    exe.resize(exe.size() - deleted.size());
  }
  return exe == kPasteHelperProgram;
}

}  // namespace

PasteHelperFormats pasteHelperFormats(const PrefsStore& prefs) {
  const QString image = QString::fromStdString(settings::kPasteImageFmt.read(prefs));
  const QString text = QString::fromStdString(settings::kPasteTextFmt.read(prefs));
  PasteHelperFormats formats;
  formats.image = (image == QLatin1String("jpg") || image == QLatin1String("png")) ? image : QStringLiteral("jpg");
  formats.text = (text == QLatin1String("txt") || text == QLatin1String("md")) ? text : QStringLiteral("txt");
  return formats;
}

int registerPasteHelper(ProcessStarter& starter, const QString& folder, const PrefsStore& prefs,
                        const QString& watchLock) {
  const QString program = folder + QLatin1Char('/') + QLatin1String(kPasteHelperProgram);
  const QFileInfo file(program);
  // Without the folder test an empty folder would give "/ql_paste_helper", a path in the root
  // directory.
  if (folder.isEmpty() || !file.isFile() || !file.isExecutable()) return 0;
  int started = 0;
  if (starter.startDetached(program, {QStringLiteral("--register-user")})) ++started;
  const PasteHelperFormats formats = pasteHelperFormats(prefs);
  starter.start(program, {QStringLiteral("--config"), formats.image, formats.text});
  // Counted without looking at a result, so once the program is found the return value lies
  // between 1 and 3.
  ++started;
  if (settings::kPasteAsFile.read(prefs) && !runningPasteHelperWatcher(watchLock.toStdString())) {
    if (starter.startDetached(program, {QStringLiteral("--watch")})) ++started;
  }
  return started;
}

}  // namespace ql

namespace ql {

QString PasteHelperPlace::program() const { return folder + QLatin1Char('/') + QLatin1String(kPasteHelperProgram); }

bool startPasteHelperWatcher(const PasteHelperPlace& place) {
  if (place.processes == nullptr || place.folder.isEmpty()) return false;
  return place.processes->startDetached(place.program(), {QStringLiteral("--watch")});
}

bool stopPasteHelperWatcher(const QString& watchLock) {
  const std::optional<pid_t> pid = runningPasteHelperWatcher(watchLock.toStdString());
  // This process never signals itself, even if the lock names it. The program check comes right
  // before the kill to keep short the time in which the id could change hands.
  if (!pid || *pid == ::getpid() || !isOwnPasteHelper(*pid)) return false;
  // True means that the signal was sent, not that the watcher has ended; it may still hold its
  // lock at this point.
  return ::kill(*pid, SIGTERM) == 0;
}

bool pushPasteHelperFormats(const PasteHelperPlace& place, const PrefsStore& prefs) {
  if (place.processes == nullptr || place.folder.isEmpty()) return false;
  const QFileInfo file(place.program());
  if (!file.isFile() || !file.isExecutable()) return false;
  const PasteHelperFormats formats = pasteHelperFormats(prefs);
  place.processes->start(place.program(), {QStringLiteral("--config"), formats.image, formats.text});
  return true;
}

}  // namespace ql
