/*
 * Reads and prepares a page on a pool thread, then publishes it from the object's own thread.
 * setPath and show blank the current page, start a worker and end in settle; fail goes to settle
 * directly. Each of them raises generation_, and settle drops a result that carries an older
 * number, so loads that finish out of order cannot replace a newer page.
 */
#include "app/features/file_viewer/html_document.h"

#include "app/core/capture/cf_html.h"
#include "app/core/capture/mht_reader.h"
#include "app/core/util/file_view_types.h"
#include "app/core/util/text_decoding.h"
#include "app/features/file_viewer/offline_html.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace ql {

namespace {

// Awaits work started on the thread pool; the work's closure is made by
// the caller, outside any coroutine.
template <typename T>
QCoro::Task<T> finished(QFuture<T> future) {
  co_return co_await future;
}

std::optional<QString> readyForView(std::optional<QString> html) {
  // An empty page counts as none, so it ends as Unavailable and not as a blank Ready page.
  if (!html || html->isEmpty()) return std::nullopt;
  return offlineHtml(*html, HtmlDocument::kPixelSize);
}

}  // namespace

std::optional<QString> readLocalHtml(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  // Checked before decoding, because fromUtf8 does not fail on bad bytes but puts replacement
  // characters in their place.
  if (!isValidUtf8(std::string_view(bytes.constData(), size_t(bytes.size())))) return std::nullopt;
  QString text = QString::fromUtf8(bytes);
  const QString lower = path.toLower();
  if (isHtmlDocName(path) && (lower.endsWith(QLatin1String(".mht")) || lower.endsWith(QLatin1String(".mhtml")))) {
    text = extractHtmlFromMht(text);
  }
  return stripCfHtmlHeader(text);
}

void HtmlDocument::setPath(const QString& path) {
  // Setting the same path again does not reload the file, even after a failure or a show in
  // between.
  if (path == path_) return;
  path_ = path;
  emit pathChanged();
  const unsigned generation = ++generation_;
  status_ = Status::Loading;
  html_.clear();
  emit changed();
  // The worker's closure holds a copy of the path and not this, so it touches no member and may
  // outlast the object.
  QCoro::connect(finished(QtConcurrent::run([path] { return readyForView(readLocalHtml(path)); })), this,
                 [this, generation](std::optional<QString> html) { settle(generation, std::move(html)); });
}

void HtmlDocument::show(const QString& html) {
  const unsigned generation = ++generation_;
  status_ = Status::Loading;
  html_.clear();
  emit changed();
  QCoro::connect(finished(QtConcurrent::run([html] { return readyForView(html); })), this,
                 [this, generation](std::optional<QString> ready) { settle(generation, std::move(ready)); });
}

void HtmlDocument::fail() {
  // Raising the number first makes a load still under way count as overtaken; otherwise its late
  // result would undo the failure.
  ++generation_;
  settle(generation_, std::nullopt);
}

void HtmlDocument::settle(unsigned generation, std::optional<QString> html) {
  // If load 1 ends after load 2 began, it brings 1 while generation_ is 2, and is dropped.
  if (generation != generation_) return;  // overtaken by a newer load
  status_ = html ? Status::Ready : Status::Unavailable;
  html_ = html.value_or(QString());
  emit changed();
}

}  // namespace ql
