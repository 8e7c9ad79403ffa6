#pragma once

#include "app/core/host/installed_app.h"
#include "app/core/state/async_cell.h"
#include "app/core/state/observable.h"
#include "app/features/routing/routing_rows.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <vector>

namespace ql {

class RuAppsBypassNotifier;
class SettingsServices;
class VpnController;

// The Russian applications (RuAppsSection and its sheet): the button's
// summary of the effective list and, while the sheet is open, its rows,
// search, automatic computation and programs picked from disk. The
// section asks the host for the programs as soon as it exists (sorted by
// name), and drops the list with itself. Closing the sheet re-applies a
// running tunnel, whatever the sheet changed.
class RuAppsModel : public QObject {
  Q_OBJECT
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QString summaryKey READ summaryKey NOTIFY summaryChanged)
  Q_PROPERTY(QString summaryText READ summaryText NOTIFY summaryChanged)
  // "routingRuAppsFollowsServer" unless Russian traffic goes direct, then
  // "routingRuAppsDirect".
  Q_PROPERTY(QString explanationKey READ explanationKey NOTIFY explanationChanged)
  // The host's list: "loading", "failed" or "ready".
  Q_PROPERTY(QString listState READ listState NOTIFY rowsChanged)
  // Each row {packageName, appName, uid, ticked}.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY rowsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetOpenChanged)
 public:
  RuAppsModel(SettingsServices& settings, RuAppsBypassNotifier& apps, VpnController& vpn, QObject* parent = nullptr);
  ~RuAppsModel() override;

  QString summaryKey() const { return summary_.key; }
  QString summaryText() const { return summary_.text; }
  QString explanationKey() const;
  QString listState() const;
  QVariantList rows() const;
  const std::vector<InstalledApp>& rowApps() const { return rows_; }
  QString query() const { return query_; }
  void setQuery(const QString& text);
  bool busy() const { return busy_; }
  bool sheetOpen() const { return sheetOpen_; }

  // The sheet opens with an empty search, nothing picked and idle.
  Q_INVOKABLE void openSheet();
  // The sheet closed in whatever way: its state goes, and a connected or
  // connecting tunnel is re-applied.
  Q_INVOKABLE void sheetClosed();
  // A row's tap with its current tick: a ticked program is removed, any
  // other added (with its uid).
  Q_INVOKABLE void toggle(const QString& packageName, bool ticked);
  // The host's file dialog; a program chosen there joins the picked rows
  // (once) and the list.
  Q_INVOKABLE void pickFromDisk();
  // The automatic computation; a snack bar tells its outcome.
  Q_INVOKABLE void recompute();

  ScreenChannel* screen() { return &screen_; }

 signals:
  void summaryChanged();
  void explanationChanged();
  void rowsChanged();
  void busyChanged();
  void sheetOpenChanged();
  // "Russian apps found: n".
  void foundAppsMessage(int count);

 private:
  ScreenChannel screen_{this};
  void refresh();
  void setBusy(bool busy);
  const InstalledApp* find(const QString& packageName) const;
  bool isTicked(const QString& packageName) const;

  SettingsServices& settings_;
  RuAppsBypassNotifier& apps_;
  VpnController& vpn_;
  std::unique_ptr<AsyncCell<std::vector<InstalledApp>>> installed_;
  std::vector<Subscription> subs_;
  ShownText summary_;
  std::vector<InstalledApp> rows_;
  std::vector<InstalledApp> picked_;
  QString query_;
  bool busy_ = false;
  bool sheetOpen_ = false;
  // Bumped when the sheet opens or closes: work started for one sheet
  // stops quietly when it finds another.
  std::uint64_t sheet_ = 0;
};

}  // namespace ql
