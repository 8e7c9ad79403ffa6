#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

namespace ql {

// The text of a local .html, .htm, .xhtml, .mht or .mhtml file as the HTML
// view reads it: the whole file as UTF-8 (none when it cannot be read or is
// not valid UTF-8), a saved page (.mht, .mhtml) turned into one HTML text,
// and a clipboard description header cut off. Blocking: call it on a worker.
std::optional<QString> readLocalHtml(const QString& path);

// The page an HTML view shows, loaded away from the event loop: `path`
// loads a local file (readLocalHtml); `show` takes a text from elsewhere (a
// remote page). `html` is the page ready for the view (offlineHtml); the
// status is Unavailable when reading failed or gave no text.
//   HtmlDocView { document: HtmlDocument { path: "/home/u/Shared/page.mht" } }
class HtmlDocument : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
  Q_PROPERTY(Status status READ status NOTIFY changed)
  Q_PROPERTY(QString html READ html NOTIFY changed)
  Q_PROPERTY(int pixelSize READ pixelSize CONSTANT)

 public:
  enum class Status { Loading, Ready, Unavailable };
  Q_ENUM(Status)

  // The view's text size, which the page's own text starts from.
  static constexpr int kPixelSize = 15;

  explicit HtmlDocument(QObject* parent = nullptr) : QObject(parent) {}

  QString path() const { return path_; }
  void setPath(const QString& path);
  Status status() const { return status_; }
  QString html() const { return html_; }
  int pixelSize() const { return kPixelSize; }

  // A page from elsewhere; none when it could not be had.
  Q_INVOKABLE void show(const QString& html);
  Q_INVOKABLE void fail();

 signals:
  void pathChanged();
  void changed();

 private:
  void settle(unsigned generation, std::optional<QString> html);

  QString path_;
  Status status_ = Status::Loading;
  QString html_;
  unsigned generation_ = 0;
};

}  // namespace ql
