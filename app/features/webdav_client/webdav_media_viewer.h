#pragma once

// The remote browser's viewers: the media gallery (pictures, SVG drawings,
// videos, texts and HTML pages of one folder, paged with the kit's pager and
// fetched through a local MediaDecryptProxy, which also decrypts an
// encrypting file server's bodies) and the PDF viewer (the file downloaded
// into the browser's private temporary folder first, removed on close).

#include "app/core/state/lifetime.h"
#include "app/core/webdav/media_decrypt_proxy.h"
#include "app/core/webdav/webdav_dav_client.h"
#include "app/core/webdav/webdav_entry.h"
#include "app/features/file_viewer/text_file_reading.h"
#include "app/ui/kit/viewer_pager_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QQuickItem;

namespace ql {

// What the browser has when it opens a viewer.
struct WebDavGalleryRequest {
  // The connection: its base address (the only origin that gets the
  // credentials) and login, or a client that outlives the viewer.
  QString baseUrl;
  QString username;
  QString password;
  WebDavDavClient* client = nullptr;
  // The shown folder's files in the order shown, and the one opened.
  std::vector<WebDavEntry> entries;
  int index = 0;
  // The server encrypts its bodies (an own file server with a password).
  bool encrypted = false;
  // The browser's private temporary folder (the PDF viewer's download).
  QString tempDir;
  // Deletes an item; true when it is gone. None: a DELETE of its address.
  std::function<QCoro::Task<bool>(WebDavEntry)> onDelete;
  // Stores a fit chosen in the gallery (not awaited); may be empty.
  std::function<void(std::string)> storeFit;
  // Whatever must outlive the viewer, such as the caller's shared client.
  std::shared_ptr<void> keepAlive;
};

// The gallery's page kind of a name, first match wins: "video", "html",
// "text", "svg", "image"; empty for what the gallery does not show.
QString webDavGalleryKind(const QString& name);

class WebDavMediaViewerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by showWebDavMediaViewer")
  Q_PROPERTY(ql::ViewerPagerModel* pager READ pager CONSTANT)
  Q_PROPERTY(QString fit READ fit NOTIFY fitChanged)
  Q_PROPERTY(bool pagingLocked READ pagingLocked WRITE setPagingLocked NOTIFY pagingLockedChanged)
  Q_PROPERTY(bool proxied READ proxied CONSTANT)

 public:
  explicit WebDavMediaViewerModel(WebDavGalleryRequest request, QObject* parent = nullptr);
  ~WebDavMediaViewerModel() override;

  ViewerPagerModel* pager() { return pager_.get(); }
  QString fit() const { return fit_; }
  bool pagingLocked() const { return pagingLocked_; }
  void setPagingLocked(bool locked);
  bool proxied() const { return proxy_.running(); }

  // By an item's remote address (the pager's entries).
  Q_INVOKABLE QString kindOf(const QString& href) const;
  // What a page loads: the proxy's local address, or the remote one.
  Q_INVOKABLE QString urlOf(const QString& href) const;
  // "Name: value" lines a player sends with its requests (none through the
  // proxy, which adds the credentials itself).
  Q_INVOKABLE QStringList headerLines() const;
  Q_INVOKABLE void setFit(const QString& mode);
  // After the pager's question was answered yes.
  Q_INVOKABLE void deleteItem(const QString& href);

  // The credentials as a request header map (for a direct load).
  QMap<QString, QString> authHeaders() const { return auth_; }

 signals:
  void fitChanged();
  void pagingLockedChanged();
  void closeRequested();

 private:
  QCoro::Task<void> runDelete(QString href);

  WebDavGalleryRequest request_;
  std::unique_ptr<WebDavDavClient> ownClient_;
  WebDavDavClient* client_ = nullptr;
  std::vector<WebDavEntry> items_;
  QMap<QString, QString> auth_;
  std::map<QString, QString> local_;
  MediaDecryptProxy proxy_;
  std::unique_ptr<ViewerPagerModel> pager_;
  QString fit_ = QStringLiteral("fit");
  bool pagingLocked_ = false;
  Lifetime lifetime_;
};

// A remote text or HTML page for QML: fetched once (through the proxy or
// with the credentials), capped before decoding (1 MiB for text with the
// viewer's note, 5 MiB for HTML; saved pages converted), or the status of
// a refused answer.
//   WebDavRemoteText { url: vm.urlOf(href); html: false; name: "a.txt" }
class WebDavRemoteText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
  Q_PROPERTY(bool html READ html WRITE setHtml NOTIFY urlChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY urlChanged)
  Q_PROPERTY(QObject* viewer READ viewer WRITE setViewer NOTIFY urlChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(int httpStatus READ httpStatus NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  // As much as the local text view shows.
  static constexpr qint64 kTextCap = kTextViewCap;
  static constexpr qint64 kHtmlCap = 5242880;

  explicit WebDavRemoteText(QObject* parent = nullptr) : QObject(parent) {}

  QString url() const { return url_; }
  void setUrl(const QString& url);
  bool html() const { return html_; }
  void setHtml(bool html);
  QString name() const { return name_; }
  void setName(const QString& name);
  QObject* viewer() const { return viewer_; }
  void setViewer(QObject* viewer);
  bool loading() const { return loading_; }
  QString text() const { return text_; }
  // A status outside 200..299, else 0.
  int httpStatus() const { return httpStatus_; }
  // A failure without an answer (no connection, time-out).
  QString errorText() const { return errorText_; }

 signals:
  void urlChanged();
  void changed();

 private:
  void reload();
  QCoro::Task<void> load(unsigned generation);

  QString url_;
  bool html_ = false;
  QString name_;
  QPointer<QObject> viewer_;
  bool loading_ = true;
  QString text_;
  int httpStatus_ = 0;
  QString errorText_;
  unsigned generation_ = 0;
  bool scheduled_ = false;
  Lifetime lifetime_;
};

// The PDF viewer's state: the download into the temporary folder, then the
// file's path for the PDF page; the file goes when the viewer does.
class WebDavPdfViewerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by showWebDavPdfViewer")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString path READ path NOTIFY changed)
  Q_PROPERTY(bool failed READ failed NOTIFY changed)

 public:
  explicit WebDavPdfViewerModel(WebDavGalleryRequest request, QObject* parent = nullptr);
  ~WebDavPdfViewerModel() override;

  QString title() const { return title_; }
  QString path() const { return path_; }
  bool failed() const { return failed_; }
  // The temporary file (also while it is being written).
  QString target() const { return target_; }

 signals:
  void changed();

 private:
  QCoro::Task<void> download();

  WebDavGalleryRequest request_;
  std::unique_ptr<WebDavDavClient> ownClient_;
  WebDavDavClient* client_ = nullptr;
  QString title_;
  QString href_;
  QString target_;
  QString path_;
  bool failed_ = false;
  Lifetime lifetime_;
};

// Full-window popups over `over`'s window; each completes when it closes.
QCoro::Task<void> showWebDavMediaViewer(QQuickItem* over, WebDavGalleryRequest request);
QCoro::Task<void> showWebDavPdfViewer(QQuickItem* over, WebDavGalleryRequest request);

}  // namespace ql
