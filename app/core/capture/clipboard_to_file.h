#pragma once
// Clipboard to file: what the clipboard holds becomes one or more files.
// The kinds are tried in order and the first that gives something wins:
// copied files (only files, folders are passed over), a picture (JPEG at
// quality 90, PNG when asked), an HTML selection (a saved page, .mht), one
// web address (an Internet shortcut, .url), other text (.txt, .md when
// asked). Every paste of the application goes through one queue
// (`runClipboardPaste`), so two never read or write at the same time.

#include "app/core/capture/quick_capture.h"
#include "app/core/state/operation_queue.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMimeData;

namespace ql {

// One item to store: a file to copy (`sourcePath`), or `bytes` to write
// under `fileName`.
struct ClipboardEntry {
  std::string sourcePath;
  QByteArray bytes;
  QString fileName;
  bool operator==(const ClipboardEntry&) const = default;
};

// What the clipboard offers, as the reading needs it.
struct ClipboardContents {
  QStringList filePaths;              // local paths of the copied files, in order
  QByteArray image;                   // an encoded picture, or empty
  QString html;                       // the HTML selection as copied, or empty
  std::optional<QString> htmlSource;  // the page the selection came from, when the clipboard names it
  QString text;                       // the plain text
};

// The contents of mime data (a clipboard's or a drop's): file: URLs, the
// first picture format (PNG first), HTML, the source address Chromium and
// Firefox put beside it, text.
ClipboardContents clipboardContentsOf(const QMimeData* data);
// The system clipboard's (empty without a GUI application).
ClipboardContents systemClipboardContents();

// Puts `paths` on the system clipboard as a file list (file: URLs, which
// file managers paste as the files, with the paths as text beside them);
// an empty list, or no GUI application, leaves the clipboard alone.
void copyFilesToClipboard(const QStringList& paths);

// The one queue of the application's clipboard jobs.
OperationQueue& clipboardPasteQueue();

// Runs `job` (a callable giving a QCoro::Task) once every job queued
// before it has finished; its result or its exception. A failing job never
// stops the ones after it.
template <typename Job>
auto runClipboardPaste(Job job) -> decltype(job()) {
  return clipboardPasteQueue().run(std::move(job));
}

// Writes a saved page of `html` (its pictures downloaded when the maker
// does so).
using MhtMaker = std::function<QCoro::Task<QByteArray>(QString html, std::optional<QString> sourceUrl)>;
// The product's: pictures only from public addresses (`buildMht`).
MhtMaker publicMhtMaker();

// A file name made of outside text: line breaks and tabs become spaces, the
// characters / \ : * ? " < > | too, blanks collapse, trailing dots go; cut
// to 120 characters. None when nothing remains.
std::optional<QString> sanitizeName(const QString& text);
// The page's title, else its first heading, as a file name.
std::optional<QString> titleFromHtml(const QString& html);
// One http(s) address with a host, without spaces or line breaks.
bool looksLikeWebAddress(const QString& text);

// The entries of `contents`: empty when it holds nothing usable. Only the
// exact formats "png" and "md" choose PNG and Markdown. A failure inside
// the files, picture or page step moves on to the next kind.
QCoro::Task<std::vector<ClipboardEntry>> readClipboardEntries(ClipboardContents contents, QString imageFormat,
                                                              QString textFormat, QDateTime now, MhtMaker mht);

// Writes or copies each entry into `folder` under a free name ("a (2).txt"
// after "a.txt", a folder of that name counts as taken); an entry whose
// source is gone or whose write fails is passed over. The number stored.
int storeClipboardEntries(const std::vector<ClipboardEntry>& entries, const std::string& folder);

// The clipboard saver of the quick actions: every item into the root's
// "#notes", on the application's paste queue.
class ClipboardNoteSaver final : public ClipboardNotes {
 public:
  using Read = std::function<ClipboardContents()>;
  using Now = std::function<QDateTime()>;

  // `read`, `mht` and `now` replace the clipboard, the page writer and the
  // clock in tests.
  explicit ClipboardNoteSaver(Read read = {}, MhtMaker mht = {}, Now now = {});

  QCoro::Task<int> saveClipboardToNotes(std::string rootFolder, std::string imageFormat,
                                        std::string textFormat) override;

 private:
  QCoro::Task<int> saveNow(std::string rootFolder, QString imageFormat, QString textFormat);

  Read read_;
  MhtMaker mht_;
  Now now_;
};

}  // namespace ql
