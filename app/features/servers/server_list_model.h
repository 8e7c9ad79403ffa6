#pragma once

#include "app/core/state/observable.h"
#include "app/features/servers/server_list_rows.h"
#include "app/ui/kit/screen_channel.h"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace ql {

class SettingsServices;
class VpnController;

// The server list (ServerListScreen): the rows of serverListRows over the
// stored list, the managed, Russian and own-server ids and the group map,
// rebuilt whenever one of the watched holders publishes. Rows open the edit
// screen or connect (managed servers); the screen's navigation and short
// messages go out as signals.
class ServerListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)
 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // "section", "group", "server"
    SectionRole,                  // "foreign", "domestic"
    CountRole,
    GroupRole,
    ServerIdRole,
    NameRole,
    // "address:port • protocol"
    DetailRole,
    SymbolRole,
    ManagedRole,
    OwnRole,
    DividerRole,
  };

  ServerListModel(SettingsServices& settings, VpnController& vpn, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool empty() const { return rows_.empty(); }
  const std::vector<ServerListRow>& rows() const { return rows_; }

  // "/servers/add".
  Q_INVOKABLE void add();
  // A row's tap: a managed server is connected to, any other opened.
  Q_INVOKABLE void open(const QString& id);
  Q_INVOKABLE void edit(const QString& id);
  // Stores the server as the selection, tells the controller it was picked
  // by hand and connects; the selection stays when connecting fails.
  Q_INVOKABLE void connectTo(const QString& id);
  // Removes the server from the list (the caller asked the user first);
  // the selection, groups, sets and liveness marks keep its id.
  Q_INVOKABLE void remove(const QString& id);

  ScreenChannel* screen() { return &screen_; }

 signals:
  void rowsChanged();

 private:
  ScreenChannel screen_{this};
  void rebuild();
  bool isManaged(const QString& id) const;

  SettingsServices& settings_;
  VpnController& vpn_;
  std::vector<ServerListRow> rows_;
  std::vector<Subscription> subs_;
};

// The edit screen's location for a server id.
QString editServerLocation(const QString& id);

}  // namespace ql
