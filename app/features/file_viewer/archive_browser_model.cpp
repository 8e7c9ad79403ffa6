/*
 * Lists an archive and lets the user walk its folders and open single files. The whole entry list
 * is read once on a worker; after that, moving between levels only changes prefix_ and has relist
 * filter the list again in memory. Opening a file extracts it on a worker and passes it to the
 * opener back on this object's side. Workers get copies of what they need and touch no members.
 */
#include "app/features/file_viewer/archive_browser_model.h"

#include "app/core/util/safe_name.h"
#include "app/features/file_viewer/archive_listing.h"
#include "app/features/file_viewer/viewer_texts.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>
#include <unistd.h>

namespace ql {
namespace {

// Wraps the future in a task, the form QCoro::connect is given here; the coroutine owns the future
// while it waits.
template <typename T>
QCoro::Task<T> finished(QFuture<T> future) {
  co_return co_await future;
}

struct Extracted {
  QString file;  // empty on failure
};

// A folder only this user can enter: made 0700, and one that someone else
// made or that is a link is not used.
bool ownPrivateFolder(const QString& folder) {
  const QByteArray p = QFile::encodeName(folder);
  // Makes only the last piece of the path, so a missing parent means failure. A folder that exists
  // already is left to the checks below.
  if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat looks at a link itself and not at its target, so the S_ISDIR test turns a link away.
  if (::lstat(p.constData(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

Extracted extract(const QString& archive, std::size_t index, const std::string& name, const QString& folder) {
  const std::string fileName = extractedFileName(name);
  if (!isSafeName(fileName) || !ownPrivateFolder(folder)) return {};
  const QString target = QDir(folder).filePath(QString::fromStdString(fileName));
  // A non-empty result is an error. The original entry name goes along with the index, since
  // fileName may differ from it.
  if (!extractArchiveEntry(archive, index, name, target).empty()) return {};
  return {target};
}

}  // namespace

ArchiveBrowserModel::ArchiveBrowserModel(QObject* parent) : QObject(parent), extractFolder_(defaultExtractFolder()) {}

ArchiveBrowserModel::~ArchiveBrowserModel() = default;

QString ArchiveBrowserModel::defaultExtractFolder() {
  // The user id in the name keeps users who share one temporary folder from meeting in the same
  // place.
  return QDir(QDir::tempPath()).filePath(QStringLiteral("quillon-archive-%1").arg(::getuid()));
}

void ArchiveBrowserModel::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  emit pathChanged();
  load();
}

void ArchiveBrowserModel::setFileOpener(FileOpener* opener) {
  if (opener == opener_) return;
  opener_ = opener;
  emit fileOpenerChanged();
}

void ArchiveBrowserModel::setExtractFolder(const QString& folder) {
  if (folder == extractFolder_) return;
  extractFolder_ = folder;
  emit extractFolderChanged();
}

// Made from QML, the object is set incomplete by classBegin, so loading waits until the initial
// properties are in. Made from C++, complete_ starts true and setPath loads at once.
void ArchiveBrowserModel::componentComplete() {
  complete_ = true;
  load();
}

void ArchiveBrowserModel::load() {
  if (!complete_ || path_.isEmpty()) return;
  // Numbers each load so that a late answer can be told apart: if a second archive is set while
  // the first is being read, the first returns with 1 against a current 2 and is dropped.
  const unsigned generation = ++generation_;
  loading_ = true;
  failed_ = false;
  prefix_.clear();
  entries_.reset();
  // With no entries this empties the level and emits changed, so the old listing disappears and
  // loading shows while the worker reads.
  relist();
  const QString path = path_;
  QCoro::connect(finished(QtConcurrent::run([path] { return readArchiveEntries(path); })), this,
                 [this, generation](const ArchiveOpenResult& result) {
                   if (generation != generation_) return;  // another archive since
                   loading_ = false;
                   failed_ = !result.error.empty();
                   if (!failed_) entries_ = std::make_shared<const std::vector<ArchiveEntry>>(result.entries);
                   relist();
                 });
}

void ArchiveBrowserModel::relist() {
  folders_.clear();
  files_.clear();
  if (entries_) {
    const ArchiveLevel level = archiveLevel(*entries_, prefix_);
    for (const auto& f : level.folders) folders_ << QString::fromStdString(f);
    for (const std::size_t i : level.files) {
      const ArchiveEntry& e = (*entries_)[i];
      files_ << QVariantMap{
          {QStringLiteral("name"), QString::fromStdString(normalizedEntryName(e.name)).section(QLatin1Char('/'), -1)},
          {QStringLiteral("size"), fmtSize(e.size)},
          {QStringLiteral("entry"), static_cast<int>(i)}};
    }
  }
  emit changed();
}

void ArchiveBrowserModel::enter(const QString& folder) {
  if (folder.isEmpty() || !folders_.contains(folder)) return;
  // The prefix is either empty or ends with a slash: entering "a" and then "b" gives "a/b/".
  prefix_ += folder.toStdString() + "/";
  relist();
}

bool ArchiveBrowserModel::goUp() {
  if (prefix_.empty()) return false;
  prefix_ = archiveParentPrefix(prefix_);
  relist();
  return true;
}

void ArchiveBrowserModel::openEntry(int entry) {
  if (!entries_ || entry < 0 || static_cast<std::size_t>(entry) >= entries_->size()) return;
  const QString archive = path_;
  const std::string name = (*entries_)[static_cast<std::size_t>(entry)].name;
  const QString folder = extractFolder_;
  const auto index = static_cast<std::size_t>(entry);
  // Openings can overlap, so they are counted, and the signal is sent only on the steps 0 to 1 and
  // 1 to 0. With two at once, `opening` stays true until the later one ends.
  if (opening_++ == 0) emit openingChanged();
  QCoro::connect(
      finished(QtConcurrent::run([archive, index, name, folder] { return extract(archive, index, name, folder); })),
      this, [this](const Extracted& done) {
        if (--opening_ == 0) emit openingChanged();
        // The opener is tested here and not at the start because it may be destroyed while the
        // worker runs; the guarded pointer is null then.
        if (done.file.isEmpty() || !opener_ || !opener_->open(done.file)) {
          emit openFailed();
          return;
        }
        emit opened(done.file);
      });
}

}  // namespace ql
