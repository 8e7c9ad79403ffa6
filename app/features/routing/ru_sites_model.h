#pragma once

#include "app/core/state/observable.h"
#include "app/features/routing/routing_rows.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace ql {

class SettingsServices;
class VpnController;

// The Russian sites (RuSitesSection and its sheet): the button's summary of
// the effective domains, the all-zones switch, adding and removing domains
// and the sheet's search. Closing the sheet re-applies a running tunnel,
// whatever the sheet changed.
class RuSitesModel : public QObject {
  Q_OBJECT
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QString summaryKey READ summaryKey NOTIFY summaryChanged)
  Q_PROPERTY(QString summaryText READ summaryText NOTIFY summaryChanged)
  Q_PROPERTY(bool wideZones READ wideZones WRITE setWideZones NOTIFY wideZonesChanged)
  // The domains shown, and the catalogue key shown instead when there are
  // none ("" while there are rows).
  Q_PROPERTY(QStringList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(QString emptyKey READ emptyKey NOTIFY rowsChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY rowsChanged)
  Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetOpenChanged)
 public:
  RuSitesModel(SettingsServices& settings, VpnController& vpn, QObject* parent = nullptr);

  QString summaryKey() const { return summary_.key; }
  QString summaryText() const { return summary_.text; }
  bool wideZones() const;
  void setWideZones(bool on);
  QStringList rows() const { return rows_; }
  QString emptyKey() const { return emptyKey_; }
  QString query() const { return query_; }
  void setQuery(const QString& text);
  bool sheetOpen() const { return sheetOpen_; }

  Q_INVOKABLE void openSheet();
  Q_INVOKABLE void sheetClosed();
  // The add field's text: trimmed and lower-cased; blank does nothing, a
  // text that is no domain name shows "routingInvalidDomain" and keeps the
  // field; otherwise it is added and `domainAdded` clears the field once
  // stored. True when the text was taken.
  Q_INVOKABLE bool add(const QString& text);
  Q_INVOKABLE void remove(const QString& domain);

  ScreenChannel* screen() { return &screen_; }

 signals:
  void summaryChanged();
  void wideZonesChanged();
  void rowsChanged();
  void sheetOpenChanged();
  void domainAdded();

 private:
  ScreenChannel screen_{this};
  void refresh();

  SettingsServices& settings_;
  VpnController& vpn_;
  std::vector<Subscription> subs_;
  ShownText summary_;
  QStringList rows_;
  QString emptyKey_;
  QString query_;
  bool sheetOpen_ = false;
  std::uint64_t sheet_ = 0;
};

}  // namespace ql
