/*
 * Backs the two remote viewers: the gallery narrows a folder listing to what it can page through,
 * loads it through a local proxy and deletes entries, while the PDF viewer downloads one file and
 * removes it on close. Text and HTML pages are fetched by a QML object of their own, which takes
 * the gallery model's credentials when no proxy runs. Deletes, text loads and downloads run as
 * detached coroutines, so each takes a lifetime token first and checks it after the wait before
 * touching its object. The show functions keep a model alive until its popup has closed.
 */
#include "app/features/webdav_client/webdav_media_viewer.h"

#include "app/core/capture/mht_reader.h"
#include "app/core/http/http_client.h"
#include "app/core/state/detached.h"
#include "app/core/util/file_view_types.h"
#include "app/features/webdav_client/webdav_browse_ops.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace ql {

namespace {

// A client lent by the request is used as it is and own stays empty; otherwise own holds a new
// one. Either way the caller gets a plain pointer that it must not delete.
WebDavDavClient* clientFor(const WebDavGalleryRequest& request, std::unique_ptr<WebDavDavClient>& own) {
  if (request.client) return request.client;
  own = std::make_unique<WebDavDavClient>(request.username, request.password);
  own->setTransferEncryption(request.encrypted);
  return own.get();
}

}  // namespace

QString webDavGalleryKind(const QString& name) {
  if (isVideoName(name)) return QStringLiteral("video");
  if (isHtmlDocName(name)) return QStringLiteral("html");
  if (isTextName(name)) return QStringLiteral("text");
  if (isSvgName(name)) return QStringLiteral("svg");
  if (isImageName(name)) return QStringLiteral("image");
  return {};
}

WebDavMediaViewerModel::WebDavMediaViewerModel(WebDavGalleryRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
  client_ = clientFor(request_, ownClient_);
  auth_ = client_->authHeaders();
  // The gallery shows what it can page through; the opened entry keeps its
  // place among them.
  int index = 0;
  for (int i = 0; i < int(request_.entries.size()); ++i) {
    const WebDavEntry& e = request_.entries[std::size_t(i)];
    if (e.isDir || webDavGalleryKind(e.name).isEmpty()) continue;
    // Counts the shown items up to the opened entry. With a folder, a.jpg, b.zip and c.mp4,
    // opening c.mp4 (3) gives 1; opening b.zip (2), which is not shown, leaves 0, the item before
    // it.
    if (i <= request_.index) index = int(items_.size());
    items_.push_back(e);
  }
  if (!items_.empty() && request_.index >= 0 && request_.index < int(request_.entries.size())) {
    const QString opened = request_.entries[std::size_t(request_.index)].href;
    // If the opened entry was filtered out, nothing matches and the position counted above stands.
    const auto at = std::find_if(items_.begin(), items_.end(), [&](const WebDavEntry& e) { return e.href == opened; });
    if (at != items_.end()) index = int(at - items_.begin());
  } else if (request_.index >= int(request_.entries.size())) {
    // An index past the end opens the last item, or gives -1 when there are none.
    index = int(items_.size()) - 1;
  }
  try {
    proxy_.start(QUrl(request_.baseUrl), auth_);
    // Filled once for the items present now; urlOf() answers with the remote address for an href
    // that has no entry here.
    for (const WebDavEntry& e : items_) local_[e.href] = proxy_.localUrlFor(e.href);
  } catch (const std::exception&) {
    // Without the proxy the pages load their remote addresses directly.
    proxy_.dispose();
  }
  QStringList files;
  QStringList names;
  for (const WebDavEntry& e : items_) {
    files << e.href;
    names << e.name;
  }
  // The pager knows items by href, the same key that items_ and local_ are searched by. Names
  // follow in the same order.
  pager_ = std::make_unique<ViewerPagerModel>(files, index);
  pager_->setNames(names);
  // Only plain pictures are fetched ahead: never a video or a text, and
  // neither an HTML page nor an SVG drawing, which are loaded only when
  // their page is shown.
  pager_->setLookAheadUrl([this](const QString& href) -> std::optional<QUrl> {
    // The callback reads items_ and local_ through this. pager_ is declared after both and so is
    // destroyed before them.
    if (kindOf(href) != QLatin1String("image")) return std::nullopt;
    return QUrl(urlOf(href));
  });
}

WebDavMediaViewerModel::~WebDavMediaViewerModel() { proxy_.dispose(); }

void WebDavMediaViewerModel::setPagingLocked(bool locked) {
  if (locked == pagingLocked_) return;
  pagingLocked_ = locked;
  emit pagingLockedChanged();
}

QString WebDavMediaViewerModel::kindOf(const QString& href) const {
  const auto at = std::find_if(items_.begin(), items_.end(), [&](const WebDavEntry& e) { return e.href == href; });
  // Empty for an unknown href, and also for an item once it has been deleted.
  return at == items_.end() ? QString() : webDavGalleryKind(at->name);
}

QString WebDavMediaViewerModel::urlOf(const QString& href) const {
  const auto at = local_.find(href);
  return at == local_.end() ? href : at->second;
}

QStringList WebDavMediaViewerModel::headerLines() const {
  QStringList out;
  if (proxied()) return out;
  for (auto it = auth_.begin(); it != auth_.end(); ++it) out << it.key() + QStringLiteral(": ") + it.value();
  return out;
}

void WebDavMediaViewerModel::setFit(const QString& mode) {
  // Choosing the mode already set stores nothing, so the initial "fit" is not written back.
  if (mode == fit_) return;
  fit_ = mode;
  emit fitChanged();
  if (request_.storeFit) request_.storeFit(mode.toStdString());
}

void WebDavMediaViewerModel::deleteItem(const QString& href) { runDetached(runDelete(href), "gallery delete"); }

// href is taken by value because the coroutine can outlast the string deleteItem() was given.
QCoro::Task<void> WebDavMediaViewerModel::runDelete(QString href) {
  const LifeToken life = lifetime_.token();
  const auto at = std::find_if(items_.begin(), items_.end(), [&](const WebDavEntry& e) { return e.href == href; });
  if (at == items_.end()) co_return;
  // A copy, since items_ may change during the wait and leave the iterator dangling.
  const WebDavEntry entry = *at;
  bool gone = false;
  try {
    // The callback's answer decides whether the item is gone; a direct remove counts as done
    // unless it throws. On a failure the item stays in the gallery.
    if (request_.onDelete) {
      gone = co_await request_.onDelete(entry);
    } else {
      co_await client_->remove(entry.href);
      gone = true;
    }
  } catch (const std::exception&) {
    gone = false;
  }
  if (life.gone() || !gone) co_return;
  // Searched again by href, because positions may have shifted during the wait. The list is
  // updated before the pager, whose answer decides whether the viewer is asked to close.
  items_.erase(std::remove_if(items_.begin(), items_.end(), [&](const WebDavEntry& e) { return e.href == href; }),
               items_.end());
  if (pager_->remove(href)) emit closeRequested();
}

void WebDavRemoteText::setUrl(const QString& url) {
  if (url == url_) return;
  url_ = url;
  emit urlChanged();
  reload();
}

void WebDavRemoteText::setHtml(bool html) {
  if (html == html_) return;
  html_ = html;
  emit urlChanged();
  reload();
}

void WebDavRemoteText::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  emit urlChanged();
  reload();
}

void WebDavRemoteText::setViewer(QObject* viewer) {
  if (viewer == viewer_) return;
  viewer_ = viewer;
  emit urlChanged();
  reload();
}

void WebDavRemoteText::reload() {
  // Properties arrive one by one as QML sets them: load once they are all in.
  if (scheduled_) return;
  scheduled_ = true;
  // Setting url, html and name in one go gives a single load on the next event loop turn. With
  // this as its context, the timer does not fire once the object is destroyed.
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    if (url_.isEmpty()) return;
    // Each load gets a new number, which makes any load still waiting outdated.
    runDetached(load(++generation_), "remote text");
  });
}

QCoro::Task<void> WebDavRemoteText::load(unsigned generation) {
  const LifeToken life = lifetime_.token();
  // The old text and errors go before the fetch, so the page does not show them while the new
  // address loads.
  loading_ = true;
  text_.clear();
  httpStatus_ = 0;
  errorText_.clear();
  emit changed();
  const qint64 cap = html_ ? kHtmlCap : kTextCap;
  FetchRequest fetch;
  fetch.request = QNetworkRequest(QUrl(url_));
  // With the body asked for unencoded, the cap counts the document's own bytes.
  fetch.request.setRawHeader("Accept-Encoding", "identity");
  // The credentials are added only for a direct load from a living gallery model; viewer_ turns
  // null when its object is deleted.
  if (auto* viewer = qobject_cast<WebDavMediaViewerModel*>(viewer_.data()); viewer && !viewer->proxied()) {
    const auto auth = viewer->authHeaders();
    for (auto it = auth.begin(); it != auth.end(); ++it) {
      fetch.request.setRawHeader(it.key().toLatin1(), it.value().toLatin1());
    }
  }
  // One byte past the cap tells a cut body from one of exactly the cap.
  fetch.limits.maxBytes = cap + 1;
  // No limit on the whole transfer: a slow one may go on as long as it is never idle for 60
  // seconds.
  fetch.limits.total.reset();
  fetch.limits.connect = std::chrono::seconds(20);
  fetch.limits.idle = std::chrono::seconds(60);
  fetch.truncate = true;
  fetch.accepted = {};
  const FetchResult result = co_await boundedFetch(std::move(fetch));
  // If load 2 starts while load 1 waits, the late answer of 1 finds generation_ at 2 and is
  // dropped, leaving the state to load 2.
  if (life.gone() || generation != generation_) co_return;
  loading_ = false;
  // The status is tested first, so a 404 is reported as a number. Status 0 falls through to the
  // error text, as does a 200 whose transfer failed.
  if (result.status != 0 && (result.status < 200 || result.status > 299)) {
    httpStatus_ = result.status;
  } else if (!result.ok()) {
    errorText_ = result.errorText;
  } else {
    const bool cut = result.body.size() > cap;
    // Malformed sequences become U+FFFD.
    QString text = QString::fromUtf8(cut ? result.body.left(cap) : result.body);
    // Only a cut text gets the note; cut HTML is shown without one. The saved-page ending is read
    // from name_, in any letter case.
    if (html_) {
      const QString lower = name_.toLower();
      if (lower.endsWith(QLatin1String(".mht")) || lower.endsWith(QLatin1String(".mhtml"))) {
        text = extractHtmlFromMht(text);
      }
    } else if (cut) {
      text += kTextCapNote;
    }
    text_ = text;
  }
  emit changed();
}

WebDavPdfViewerModel::WebDavPdfViewerModel(WebDavGalleryRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
  client_ = clientFor(request_, ownClient_);
  if (request_.index >= 0 && request_.index < int(request_.entries.size())) {
    const WebDavEntry& e = request_.entries[std::size_t(request_.index)];
    title_ = e.name;
    href_ = e.href;
    // Under a free name: the copy goes when the viewer closes, so it must
    // never be a file already there (one "Open in system" handed on).
    if (!request_.tempDir.isEmpty()) {
      try {
        target_ = freeLocalPath(request_.tempDir, localNameFor(e));
      } catch (const std::exception&) {
        target_.clear();
      }
    }
  }
  // A bad index, no temporary folder and a failed name search all end here. No signal is needed,
  // as nothing can be connected during construction.
  if (target_.isEmpty()) {
    failed_ = true;
    return;
  }
  runDetached(download(), "PDF download");
}

WebDavPdfViewerModel::~WebDavPdfViewerModel() {
  // Ended before the files are removed, so a download that resumes later sees the viewer gone and
  // deletes its own result.
  lifetime_.end();
  // Each opening downloads afresh: the copy goes with the viewer (a failed
  // removal is left to the browser's temporary folder).
  if (!target_.isEmpty()) {
    QFile::remove(target_);
    QFile::remove(target_ + QStringLiteral(".part"));
  }
}

QCoro::Task<void> WebDavPdfViewerModel::download() {
  const LifeToken life = lifetime_.token();
  // A local copy, because target_ can no longer be read once the viewer is gone.
  const QString target = target_;
  bool ok = false;
  try {
    co_await client_->download(href_, target);
    ok = true;
  } catch (const std::exception&) {
    ok = false;
  }
  if (life.gone()) {
    // Closed while downloading: the file arrived after the viewer went.
    QFile::remove(target);
    co_return;
  }
  if (ok) {
    // path_ is set only when the whole file has arrived, so the page never opens a partial one;
    // target() names it earlier.
    path_ = target_;
  } else {
    failed_ = true;
  }
  emit changed();
}

QCoro::Task<void> showWebDavMediaViewer(QQuickItem* over, WebDavGalleryRequest request) {
  if (over == nullptr) co_return;
  auto model = std::make_unique<WebDavMediaViewerModel>(std::move(request));
  QVariantMap properties;
  properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(static_cast<QObject*>(model.get())));
  const QUrl url(QStringLiteral("qrc:/Quillon/WebDavClient/WebDavMediaViewer.qml"));
  // The popup gets a bare pointer, so the model has to outlive it. The coroutine owns the model
  // during the wait and would also free it if the dialog threw.
  co_await askDialog(over, url, properties);
  // The popup is deleted later; the model that its bindings read goes after it.
  model.release()->deleteLater();
}

QCoro::Task<void> showWebDavPdfViewer(QQuickItem* over, WebDavGalleryRequest request) {
  if (over == nullptr) co_return;
  // The constructor already starts the download, before the popup opens.
  auto model = std::make_unique<WebDavPdfViewerModel>(std::move(request));
  QVariantMap properties;
  properties.insert(QStringLiteral("viewModel"), QVariant::fromValue(static_cast<QObject*>(model.get())));
  const QUrl url(QStringLiteral("qrc:/Quillon/WebDavClient/WebDavPdfViewer.qml"));
  co_await askDialog(over, url, properties);
  // The popup is deleted later; the model (and with it the downloaded copy)
  // goes after it.
  model.release()->deleteLater();
}

}  // namespace ql
