#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>

namespace ql {

// Reads a file for a text page away from the event loop (readTextForView).
// Ready: `text` is what the page shows (the failure text when the file
// could not be read). With `detectBinary` (the page for files of no known
// kind) binary content and read failures give Fallback instead: the page
// then shows its fallback view.
//   TextFileLoader { id: loader; path: root.path; detectBinary: true }
class TextFileLoader : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
  Q_PROPERTY(bool detectBinary READ detectBinary WRITE setDetectBinary NOTIFY detectBinaryChanged)
  Q_PROPERTY(QString fileName READ fileName NOTIFY pathChanged)
  Q_PROPERTY(Status status READ status NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)

 public:
  enum class Status { Loading, Ready, Fallback };
  Q_ENUM(Status)

  explicit TextFileLoader(QObject* parent = nullptr) : QObject(parent) {}

  QString path() const { return path_; }
  void setPath(const QString& path);
  bool detectBinary() const { return detectBinary_; }
  void setDetectBinary(bool on);
  QString fileName() const;
  Status status() const { return status_; }
  QString text() const { return text_; }

  void classBegin() override { complete_ = false; }
  void componentComplete() override;

 signals:
  void pathChanged();
  void detectBinaryChanged();
  void changed();

 private:
  void start();

  QString path_;
  bool detectBinary_ = false;
  bool complete_ = true;
  Status status_ = Status::Loading;
  QString text_;
  unsigned generation_ = 0;
};

}  // namespace ql
