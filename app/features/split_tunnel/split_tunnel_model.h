#pragma once

#include "app/core/host/installed_app.h"
#include "app/core/state/observable.h"
#include "app/ui/kit/screen_channel.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace ql {

class SplitTunnelNotifier;
class DeviceFace;

// The application picker of the split-tunnel screen: the programs the host
// lists (running ones on the desktop) after those picked from disk while it
// is open, filtered by the search text, each ticked when the selected set
// holds it. Nothing is stored from here: the screen stores `selected()` when
// the user presses Done. Packages selected earlier that have no row now stay
// selected.
class AppPickerModel : public QAbstractListModel {
  Q_OBJECT
  // "loading", "failed" or "ready".
  Q_PROPERTY(QString status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
  Q_PROPERTY(bool noRows READ noRows NOTIFY rowsChanged)
 public:
  enum Role { PackageNameRole = Qt::UserRole + 1, AppNameRole, CheckedRole };

  // Asks the host for its programs at once.
  AppPickerModel(DeviceFace& host, const QStringList& selected, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString status() const { return status_; }
  QString errorText() const { return errorText_; }
  QString query() const { return query_; }
  void setQuery(const QString& query);
  int selectedCount() const { return static_cast<int>(selected_.size()); }
  bool noRows() const { return rows_.empty(); }

  Q_INVOKABLE void setChecked(const QString& packageName, bool checked);
  Q_INVOKABLE void deselectAll();
  // Asks the host for a program on disk; it goes to the top of the list
  // (once) and is selected, even when the search text hides it.
  Q_INVOKABLE void pickFromDisk();
  // The selected packages in the order they were ticked.
  Q_INVOKABLE QStringList selected() const { return selected_; }

 signals:
  void statusChanged();
  void queryChanged();
  void selectionChanged();
  void rowsChanged();

 private:
  void setInstalled(std::vector<InstalledApp> apps);
  void addPicked(const InstalledApp& app);
  void rebuild();

  DeviceFace& host_;
  QStringList selected_;
  QString status_ = QStringLiteral("loading");
  QString errorText_;
  QString query_;
  std::vector<InstalledApp> installed_;
  std::vector<InstalledApp> picked_;  // newest first
  std::vector<InstalledApp> rows_;
};

// The split-tunnel screen ("/split-tunneling"): shows what the split-tunnel
// holder publishes and changes it only through the holder (which stores,
// publishes and restarts a running tunnel). The picker exists while it is
// open; Done stores its selection, also when nothing changed.
class SplitTunnelModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel): a failed change's
  // "Error: " and its text.
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(bool enabled READ enabled NOTIFY configChanged)
  // "exclude" or "include".
  Q_PROPERTY(QString mode READ mode NOTIFY configChanged)
  Q_PROPERTY(QStringList packages READ packages NOTIFY configChanged)
  Q_PROPERTY(AppPickerModel* picker READ picker NOTIFY pickerChanged)
 public:
  SplitTunnelModel(SplitTunnelNotifier& notifier, DeviceFace& host, QObject* parent = nullptr);

  bool enabled() const;
  QString mode() const;
  QStringList packages() const;
  AppPickerModel* picker() const { return picker_; }

  Q_INVOKABLE void setEnabled(bool enabled);
  Q_INVOKABLE void setMode(const QString& mode);
  Q_INVOKABLE void removePackage(const QString& packageName);
  Q_INVOKABLE void clear();
  // A fresh picker over the stored list.
  Q_INVOKABLE void openPicker();
  // Done stores the picker's selection; any other way of closing stores
  // nothing. The picker goes either way.
  Q_INVOKABLE void closePicker(bool done);
  // Asks the host for a program's icon; `iconReady` answers when it has one.
  Q_INVOKABLE void requestIcon(const QString& packageName);

  ScreenChannel* screen() { return &screen_; }

 signals:
  void configChanged();
  void pickerChanged();
  void iconReady(const QString& packageName, const QString& base64);

 private:
  ScreenChannel screen_{this};
  void runChange(QCoro::Task<void> change);

  SplitTunnelNotifier& notifier_;
  DeviceFace& host_;
  QPointer<AppPickerModel> picker_;
  Subscription sub_;
};

}  // namespace ql
