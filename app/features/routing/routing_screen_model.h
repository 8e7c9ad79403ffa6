#pragma once

#include "app/core/host/installed_app.h"
#include "app/core/routing/app_route_rule.h"
#include "app/core/state/async_cell.h"
#include "app/core/state/observable.h"
#include "app/ui/kit/screen_channel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace ql {

class SettingsServices;
class VpnController;

// The routing screen ("/routing"): one row per program the host lists,
// with the choice of its per-application rule (main route, direct, block or
// one server). Programs with a direct or block rule come first, each part by
// name; the search matches name or program. The system-programs switch asks
// the host again. A choice is stored, then re-applies a running tunnel; a
// failure of either is recorded and shown.
//
// The search and the switch live with the screen: a new visit starts with
// an empty search and without system programs, as the field shows.
class RoutingScreenModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(bool includeSystem READ includeSystem WRITE setIncludeSystem NOTIFY includeSystemChanged)
  // "loading", "failed" or "ready".
  Q_PROPERTY(QString listState READ listState NOTIFY listChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY listChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY listChanged)
  // The drop-down's entries {value, labelKey, labelText}: the three fixed
  // choices, then one per server in list order.
  Q_PROPERTY(QVariantList choices READ choices NOTIFY choicesChanged)
 public:
  enum Role {
    PackageNameRole = Qt::UserRole + 1,
    AppNameRole,
    UidRole,
    ChoiceRole,  // the current choice value; one no entry has for a vanished server
    IconRole,    // Base64 image text, empty for the placeholder
  };

  RoutingScreenModel(SettingsServices& settings, VpnController& vpn, QObject* parent = nullptr);
  ~RoutingScreenModel() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString query() const { return query_; }
  void setQuery(const QString& text);
  bool includeSystem() const { return includeSystem_; }
  void setIncludeSystem(bool on);
  QString listState() const;
  QString errorText() const;
  bool empty() const { return rows_.empty(); }
  QVariantList choices() const;
  const std::vector<InstalledApp>& rows() const { return rows_; }

  // A choice of a row's drop-down (also the one already shown).
  Q_INVOKABLE void choose(const QString& packageName, const QString& value);
  // Asks the host for the program's icon once; the row shows it when it
  // comes.
  Q_INVOKABLE void requestIcon(const QString& packageName);
  // "/split-tunneling".
  Q_INVOKABLE void openSplitTunnel();

  ScreenChannel* screen() { return &screen_; }

 signals:
  void queryChanged();
  void includeSystemChanged();
  void listChanged();
  void choicesChanged();

 private:
  ScreenChannel screen_{this};
  void rebuild();
  void iconArrived(const QString& packageName, const QString& icon);

  SettingsServices& settings_;
  VpnController& vpn_;
  std::unique_ptr<AsyncCell<std::vector<InstalledApp>>> installed_;
  std::vector<Subscription> subs_;
  std::vector<InstalledApp> rows_;
  std::vector<AppRouteRule> rules_;
  QString query_;
  bool includeSystem_ = false;
  QHash<QString, QString> icons_;
  QSet<QString> iconsAsked_;
};

}  // namespace ql
