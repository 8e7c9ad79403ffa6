#pragma once

// The connect control of the "My server" page: a picker of the connection
// target (one of the own servers, or "Without my server", the automatic
// choice among foreign servers) and one big button that connects through the
// target or, while the tunnel runs through it, disconnects. The control holds
// no routing logic: the route choices are the holders of the settings
// container and the own servers' route operations (OwnServerRoutes), the
// tunnel is the VPN controller's.

#include "app/core/host/vpn_state.h"
#include "app/core/models/server.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/observable.h"
#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <vector>

namespace ql {

class OwnServerRoutes;
class VpnController;
class VpnServices;

// What the control shows for one set of route facts.
struct ConnectControlInputs {
  std::vector<Server> servers;
  std::vector<std::string> ownIds;
  std::optional<std::string> choice;     // the selected server or special choice
  std::optional<std::string> homeRoute;  // the own server that carries the home LAN
  std::optional<VpnState> vpn;           // none before the first report
  std::optional<std::string> target;     // the picker's own choice, kept by the page
};

struct ConnectControlState {
  bool shown = false;              // false without own servers: no control at all
  std::vector<Server> ownServers;  // in server-list order
  std::string target;
  bool disconnectMode = false;
  // "trayMenuDisconnect", "trayMenuConnect" or "myServerConnect".
  QString buttonKey;
};

ConnectControlState connectControlState(const ConnectControlInputs& in);

class MyServerConnectModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the My-server page")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  // The picker's items: value, name (empty for "Without my server", which
  // the page words by `myServerWithoutOwnServer`) and address line.
  Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
  Q_PROPERTY(int targetIndex READ targetIndex NOTIFY changed)
  Q_PROPERTY(QString target READ target NOTIFY changed)
  Q_PROPERTY(bool disconnectMode READ disconnectMode NOTIFY changed)
  Q_PROPERTY(QString buttonKey READ buttonKey NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  MyServerConnectModel(VpnServices& vpn, VpnController& controller, OwnServerRoutes& routes, QObject* parent = nullptr);
  ~MyServerConnectModel() override;

  ScreenChannel* screen() { return &screen_; }
  bool shown() const { return state_.shown; }
  QVariantList entries() const;
  int targetIndex() const;
  QString target() const { return QString::fromStdString(state_.target); }
  bool disconnectMode() const { return state_.disconnectMode; }
  QString buttonKey() const { return state_.buttonKey; }
  bool busy() const { return busy_; }

  // A picker choice: an own server changes only the picker and the button;
  // "Without my server" is applied at once (the tunnel stopped unless
  // another account owns it, the automatic foreign choice stored, the home
  // route cleared).
  Q_INVOKABLE void selectTarget(const QString& value);
  // The button: disconnects, or connects through the target.
  Q_INVOKABLE void press();
  // A saved own server's own connect button (the list's tiles).
  Q_INVOKABLE void connectThrough(const QString& id);

  // The operations, awaitable for tests; failures end in a message.
  QCoro::Task<void> chooseWithoutOwnServer();
  QCoro::Task<void> connectWithoutOwnServer();
  QCoro::Task<void> connectSaved(std::string id);
  QCoro::Task<void> disconnectOwnServer(std::string id);

 signals:
  void changed();

 private:
  void rebuild();
  QCoro::Task<void> applyWithoutOwnServer();
  bool tunnelUp() const;

  VpnServices& vpn_;
  VpnController& controller_;
  OwnServerRoutes& routes_;
  ScreenChannel screen_{this};
  std::optional<std::string> target_;
  bool busy_ = false;
  ConnectControlState state_;
  std::vector<Subscription> subs_;
  Lifetime life_;
};

}  // namespace ql
