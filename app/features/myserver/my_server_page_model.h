#pragma once

// The "My server" page's view-model: its parts (the connect control, the
// own-server list, this computer's VLESS server, the WireGuard section) and
// the three groups' open flags, stored machine-wide as they change.

#include "app/features/myserver/my_server_client_model.h"
#include "app/features/myserver/my_server_connect_model.h"
#include "app/features/myserver/my_server_vless_model.h"
#include "app/features/myserver/my_server_wg_model.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace ql {

class CoreServices;
class OwnServerRoutes;
class OwnServers;
class SettingsStore;
class VpnController;
class VpnServices;

class MyServerPageModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the My-server screen's factory")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(ql::MyServerConnectModel* connect READ connect CONSTANT)
  Q_PROPERTY(ql::MyServerClientModel* client READ client CONSTANT)
  Q_PROPERTY(ql::MyServerVlessModel* vless READ vless CONSTANT)
  Q_PROPERTY(ql::MyServerWgModel* wireGuard READ wireGuard CONSTANT)
  Q_PROPERTY(bool clientOpen READ clientOpen NOTIFY openChanged)
  Q_PROPERTY(bool vlessOpen READ vlessOpen NOTIFY openChanged)
  // Also open while the WireGuard server ran when the page opened.
  Q_PROPERTY(bool wgOpen READ wgOpen NOTIFY openChanged)

 public:
  MyServerPageModel(VpnServices& vpn, VpnController& controller, OwnServers& servers, OwnServerRoutes& routes,
                    QObject* parent = nullptr);
  ~MyServerPageModel() override;

  ScreenChannel* screen() { return &screen_; }
  MyServerConnectModel* connect() { return &connect_; }
  MyServerClientModel* client() { return &client_; }
  MyServerVlessModel* vless() { return &vless_; }
  MyServerWgModel* wireGuard() { return &wg_; }
  bool clientOpen() const { return clientOpen_; }
  bool vlessOpen() const { return vlessOpen_; }
  bool wgOpen() const { return wgOpen_; }

  Q_INVOKABLE void setClientOpen(bool open);
  Q_INVOKABLE void setVlessOpen(bool open);
  Q_INVOKABLE void setWgOpen(bool open);
  // Once the page is shown: both servers' state from the helper, and the
  // WireGuard route hint.
  Q_INVOKABLE void refresh();

 signals:
  void openChanged();

 private:
  VpnServices& vpn_;
  SettingsStore& store_;
  ScreenChannel screen_{this};
  MyServerConnectModel connect_;
  MyServerClientModel client_;
  MyServerVlessModel vless_;
  MyServerWgModel wg_;
  bool clientOpen_ = true;
  bool vlessOpen_ = false;
  bool wgOpen_ = false;
};

}  // namespace ql
