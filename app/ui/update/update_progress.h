#pragma once

#include "app/core/update/update_info.h"
#include "app/core/update/update_service.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QQuickWidget;

namespace ql {

class VpnPlatformChannel;

// What the progress dialog shows: the release's version, the share of the
// installer received (a fraction, not capped at 1) or that the share is
// unknown, and whether the service has taken the installer over.
class UpdateProgressModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString versionName READ versionName CONSTANT)
  Q_PROPERTY(double progress READ progress NOTIFY changed)
  Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY changed)
  Q_PROPERTY(bool installing READ installing NOTIFY changed)
 public:
  explicit UpdateProgressModel(QString versionName, QObject* parent = nullptr)
      : QObject(parent), versionName_(std::move(versionName)) {}

  QString versionName() const { return versionName_; }
  double progress() const { return progress_; }
  bool indeterminate() const { return indeterminate_; }
  bool installing() const { return installing_; }

  // A download report: the fraction received, or nothing while the total
  // is unknown.
  void report(std::optional<double> fraction);
  // The service runs the installer; the application restarts with it.
  void setInstalling();

 signals:
  void changed();

 private:
  QString versionName_;
  double progress_ = 0;
  bool indeterminate_ = false;
  bool installing_ = false;
};

// The dialog's component ("qrc:/Quillon/Update/UpdateProgressDialog.qml").
QUrl updateProgressDialogUrl();

// Installs `info` from a screen: opens the progress dialog over `view`
// (modal; neither a press outside nor Escape or Back closes it), downloads
// and hands the installer over (applyWindowsUpdate). On success the dialog
// stays, saying the application restarts by itself. On failure, and only
// while the dialog (with its view) still exists, the dialog closes and
// `showError` gets the error text.
QCoro::Task<void> startWindowsUpdate(QQuickWidget* view, VpnPlatformChannel& channel, UpdateInfo info,
                                     UpdateSettings settings, std::function<void(const QString&)> showError);

}  // namespace ql
