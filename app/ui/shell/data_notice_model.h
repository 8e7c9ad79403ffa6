#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace ql {

class AppSettings;
class CoreServices;

// The first-run notice that the application collects no personal data
// ("dataNotice" in QML): shown instead of the application until it is
// acknowledged on this installation ("quilvpn.app.data_notice_seen.v1",
// read once when the model is made). Acknowledging stores the flag, waits
// for the write, and only then lets the application show; a failed write
// keeps the notice (the failure goes to the error log; pressing again
// retries). "More" opens the data-collection page in the browser.
class DataNoticeModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the root view")
  Q_PROPERTY(bool seen READ seen NOTIFY seenChanged)
  Q_PROPERTY(bool storing READ storing NOTIFY storingChanged)
 public:
  DataNoticeModel(AppSettings& app, CoreServices& core, QString moreUrl, QObject* parent = nullptr);

  bool seen() const { return seen_; }
  bool storing() const { return storing_; }
  const QString& moreUrl() const { return moreUrl_; }

  Q_INVOKABLE void acknowledge();
  Q_INVOKABLE void openMore();

 signals:
  void seenChanged();
  void storingChanged();

 private:
  AppSettings& app_;
  CoreServices& core_;
  QString moreUrl_;
  bool seen_ = false;
  bool storing_ = false;
};

}  // namespace ql
