/*
 * Runs the add actions of the folder browser: each one gets its input from a tool, writes the
 * result into the folder on display and has the browser reload its listing. A chosen key enters
 * through `choose`, which starts `run` detached, and `run` hands over to the coroutine for that
 * key. File copies and writes happen on worker threads that get copies of their data and never
 * touch the sheet. Since the sheet may be deleted during any wait, the coroutines hold a QPointer
 * to it and check that before using members again.
 */
#include "app/features/folder_browser/folder_capture_sheet.h"

#include "app/core/capture/url_shortcut.h"
#include "app/core/fileshare/shared_import.h"
#include "app/core/state/detached.h"
#include "app/features/folder_browser/folder_browser_model.h"
#include "app/features/folder_browser/folder_operations.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ql {

namespace {

namespace fs = std::filesystem;

// Copies each file into `folder` under a free name taken from its own; the
// paths of the copies made, one for each source ("" where it failed).
std::vector<std::string> copyEachInto(const std::vector<std::string>& sources, const std::string& folder) {
  std::vector<std::string> made;
  made.reserve(sources.size());
  for (const auto& source : sources) {
    std::string target;
    try {
      // The free name is looked up per file, after the earlier copies have landed, so two sources
      // both called x.txt end up under different names.
      const std::string dest = uniqueDest(folder, sharedFileName(source));
      copyFileNoReplace(source, dest);
      // Set only once the copy has returned, so a throw leaves the entry empty.
      target = dest;
    } catch (const std::exception&) {
      // Skipped; the caller counts what was stored.
    }
    // Pushed for failures too, which keeps the result index-aligned with the sources: if the
    // second of three fails, the result is {path, "", path}. The photo step relies on this to
    // match copies to their originals.
    made.push_back(std::move(target));
  }
  return made;
}

// Writes a new file of `name` in `folder` under a free name; false when it
// could not. The file is made only when the name is still free.
bool writeNewInto(const std::string& folder, const std::string& name, const QByteArray& bytes) {
  try {
    QFile file(QString::fromStdString(uniqueDest(folder, name)));
    // NewOnly covers the gap between finding the free name and creating the file: if another
    // process takes the name meanwhile, open fails and the result is false.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
    const bool written = file.write(bytes) == bytes.size();
    // QFile buffers writes, so a full disk may show up only at the flush. Either failure removes
    // the partial file.
    const bool flushed = file.flush();
    file.close();
    if (!written || !flushed) {
      file.remove();
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<std::string> toStd(const QStringList& list) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(list.size()));
  for (const auto& s : list) out.push_back(s.toStdString());
  return out;
}

}  // namespace

// The browser is also the QObject parent and deletes the sheet with itself, so a non-null `self`
// after a wait vouches for `browser_` too.
FolderCaptureSheet::FolderCaptureSheet(FolderBrowserModel* browser, FolderCaptureTools tools)
    : QObject(browser), browser_(browser), tools_(std::move(tools)) {}

// These strings must match the comparisons in `run`, where an unknown key does nothing.
QStringList FolderCaptureSheet::keys() {
  return {QStringLiteral("newfolder"), QStringLiteral("file"),     QStringLiteral("paste"), QStringLiteral("photo"),
          QStringLiteral("urllink"),   QStringLiteral("textnote"), QStringLiteral("voice")};
}

void FolderCaptureSheet::say(const char* key, const QVariant& argument) {
  browser_->screen()->sayKey(QString::fromLatin1(key), argument);
}

void FolderCaptureSheet::choose(const QString& key) { runDetached(run(key), "FolderBrowserScreen capture sheet"); }

// The key is taken by value because the coroutine can outlive the caller's reference.
QCoro::Task<void> FolderCaptureSheet::run(QString key) {
  if (key == QLatin1String("newfolder")) {
    emit newFolderAsked();
  } else if (key == QLatin1String("file")) {
    co_await addFiles();
  } else if (key == QLatin1String("paste")) {
    browser_->paste();
  } else if (key == QLatin1String("photo")) {
    co_await takePhotos();
  } else if (key == QLatin1String("urllink")) {
    co_await createUrlLink();
  } else if (key == QLatin1String("textnote")) {
    co_await createTextNote();
  } else if (key == QLatin1String("voice")) {
    co_await recordVoice();
  }
}

QCoro::Task<void> FolderCaptureSheet::addFiles() {
  if (!tools_.pickFiles) co_return;
  QPointer<FolderCaptureSheet> self(this);
  const QStringList chosen = co_await tools_.pickFiles();
  if (!self || chosen.isEmpty()) co_return;
  const std::vector<std::string> sources = toStd(chosen);
  // Read after the picker has closed, so the files go to the folder shown at that moment; moving
  // elsewhere during the copy does not redirect them.
  const std::string folder = browser_->currentDir().toStdString();
  auto job = QtConcurrent::run([sources, folder] { return copyEachInto(sources, folder); });
  const std::vector<std::string> made = co_await job;
  if (!self) co_return;
  int copied = 0;
  for (const auto& path : made)
    if (!path.empty()) ++copied;
  // Reloads even when nothing was copied, with a forced sync, and is awaited so that the message
  // follows the new listing. With three files picked and one failed, the message reports 2.
  co_await browser_->reload(false, true);
  if (!self) co_return;
  if (copied == 0) {
    say("fbOpFailed");
  } else {
    say("fbAddedFiles", copied);
  }
}

QCoro::Task<void> FolderCaptureSheet::takePhotos() {
  if (!tools_.takePhotos) co_return;
  QPointer<FolderCaptureSheet> self(this);
  const QStringList shots = co_await tools_.takePhotos();
  if (!self || shots.isEmpty()) co_return;
  const std::vector<std::string> sources = toStd(shots);
  const std::string folder = browser_->currentDir().toStdString();
  auto job = QtConcurrent::run([sources, folder] {
    // The shots keep their own (time-stamped) names; a shot whose copy
    // failed keeps its temporary file, so nothing taken is lost.
    const std::vector<std::string> made = copyEachInto(sources, folder);
    int stored = 0;
    for (std::size_t i = 0; i < made.size(); ++i) {
      if (made[i].empty()) continue;
      std::error_code ignored;
      // The error_code overload does not throw, so a temporary file that cannot be removed still
      // counts as stored.
      fs::remove(sources[i], ignored);
      ++stored;
    }
    return stored;
  });
  const int stored = co_await job;
  if (!self || stored == 0) co_return;
  co_await browser_->reload();
}

QCoro::Task<void> FolderCaptureSheet::createUrlLink() {
  if (!tools_.promptWebUrl) co_return;
  QPointer<FolderCaptureSheet> self(this);
  const std::optional<QString> url = co_await tools_.promptWebUrl();
  // No value means no link was given, and the action ends without a message.
  if (!self || !url) co_return;
  co_await storeNew(urlShortcutName(*url).toStdString(), urlShortcutContent(*url).toUtf8());
}

QCoro::Task<void> FolderCaptureSheet::createTextNote() {
  if (!tools_.composeTextNote) co_return;
  QPointer<FolderCaptureSheet> self(this);
  const std::optional<TextNote> note = co_await tools_.composeTextNote();
  if (!self || !note) co_return;
  // The note's bytes are written unchanged, under a free form of the file name the composer
  // returned.
  co_await storeNew(note->fileName, QByteArray::fromStdString(note->text));
}

// A link or note is written under a free name in the folder shown, never over
// a file, and the listing reloaded to show it.
QCoro::Task<void> FolderCaptureSheet::storeNew(std::string name, QByteArray bytes) {
  QPointer<FolderCaptureSheet> self(this);
  const std::string folder = browser_->currentDir().toStdString();
  // The lambda captures copies, so the write can finish even if the sheet is deleted meanwhile.
  auto job = QtConcurrent::run([folder, name, bytes] { return writeNewInto(folder, name, bytes); });
  const bool written = co_await job;
  if (!self) co_return;
  if (!written) {
    say("fsOpFailedGeneric");
    co_return;
  }
  co_await browser_->reload();
}

QCoro::Task<void> FolderCaptureSheet::recordVoice() {
  if (!tools_.recordVoiceToTemp) co_return;
  QPointer<FolderCaptureSheet> self(this);
  const std::optional<QString> recording = co_await tools_.recordVoiceToTemp();
  // A recording whose file does not exist ends the action quietly, as if none had been made.
  if (!self || !recording || !QFile::exists(*recording)) co_return;
  const std::vector<std::string> sources{recording->toStdString()};
  const std::string folder = browser_->currentDir().toStdString();
  auto job = QtConcurrent::run([sources, folder] {
    const std::vector<std::string> made = copyEachInto(sources, folder);
    // One source always yields one result, so `front` is valid here. On failure the temporary
    // recording is left in place, since it is removed only after a successful copy.
    if (made.front().empty()) return false;
    std::error_code ignored;
    fs::remove(sources.front(), ignored);
    return true;
  });
  const bool stored = co_await job;
  if (!self) co_return;
  if (!stored) {
    say("fsOpFailedGeneric");
    co_return;
  }
  co_await browser_->reload();
}

}  // namespace ql
