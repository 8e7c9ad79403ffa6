#pragma once

// The WireGuard section of the "My server" page: power (state, error,
// start/stop), the devices (each with its client file as text and QR,
// full tunnel, rename, delete; adding one ends on its QR), the static route
// the home router needs for two-way access, and the settings (UDP port,
// MTU, start with the app, home network access, reissued keys). A view over
// SelfServerWgController. The server's private key is never offered; a
// device's client file carries that device's own key, as it must.

#include "app/core/myserver/self_server_state.h"
#include "app/core/state/lifetime.h"
#include "app/core/state/observable.h"
#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ql {

class CoreServices;
class SelfServerWgController;

class MyServerWgModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the My-server page")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
  Q_PROPERTY(QString statusRole READ statusRole NOTIFY changed)
  Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  // The devices in stored order: {name, publicKey, address, fullTunnel, conf}
  // (conf empty while there is no client file).
  Q_PROPERTY(QVariantList devices READ devices NOTIFY changed)
  // The tunnel subnet, " → " and this computer's home address; empty while
  // unknown.
  Q_PROPERTY(QString routeText READ routeText NOTIFY changed)
  Q_PROPERTY(int port READ port NOTIFY changed)
  Q_PROPERTY(int mtu READ mtu NOTIFY changed)
  Q_PROPERTY(QString subnet READ subnet NOTIFY changed)
  Q_PROPERTY(QString lanSubnet READ lanSubnet NOTIFY changed)
  Q_PROPERTY(bool allowLan READ allowLan NOTIFY changed)
  Q_PROPERTY(bool autostart READ autostart NOTIFY changed)

 public:
  MyServerWgModel(CoreServices& core, SelfServerWgController& wg, QObject* parent = nullptr);
  ~MyServerWgModel() override;

  ScreenChannel* screen() { return &screen_; }
  const SelfServerWgState& state() const { return state_; }
  QString statusKey() const;
  QString statusRole() const;
  QString errorKey() const;
  bool busy() const { return state_.busy; }
  bool running() const { return state_.run == SelfServerRunState::running; }
  QVariantList devices() const { return devices_; }
  QString routeText() const { return routeText_; }
  int port() const { return int(state_.params.port); }
  int mtu() const { return int(state_.params.mtu); }
  QString subnet() const { return QString::fromStdString(state_.params.subnet); }
  QString lanSubnet() const;
  bool allowLan() const { return state_.params.allowLan; }
  bool autostart() const { return autostart_; }

  Q_INVOKABLE void togglePower();
  // The number dialogs' texts: in range they are stored, anything else
  // changes nothing. True when taken.
  Q_INVOKABLE bool submitPort(const QString& text);
  Q_INVOKABLE bool submitMtu(const QString& text);
  Q_INVOKABLE void setAutostart(bool on);
  Q_INVOKABLE void setAllowLan(bool on);
  Q_INVOKABLE void regenerateKeys();
  Q_INVOKABLE void setFullTunnel(const QString& publicKey, bool on);
  Q_INVOKABLE void renameDevice(const QString& publicKey, const QString& name);
  Q_INVOKABLE void removeDevice(const QString& publicKey);
  // Adds a device (a blank name is named by its address) and shows its
  // client file as a QR over the page when there is one.
  Q_INVOKABLE void addDevice(QQuickItem* page, const QString& name, const QString& hint);
  Q_INVOKABLE void showDeviceQr(QQuickItem* page, const QString& conf, const QString& hint, const QString& title);
  Q_INVOKABLE void copy(const QString& text);

  // Once per page: the controller's state, then the route hint.
  QCoro::Task<void> load();
  // The new device's client file (none without one, and a message when no
  // device could be made), awaitable for tests; the page's QR follows it.
  QCoro::Task<std::optional<std::pair<std::string, std::string>>> add(std::string name);

 signals:
  void changed();

 private:
  void rebuild();
  void run(QCoro::Task<void> task, const char* what);
  QCoro::Task<void> addAndShow(QPointer<QQuickItem> page, std::string name, QString hint);

  CoreServices& core_;
  SelfServerWgController& wg_;
  ScreenChannel screen_{this};
  SelfServerWgState state_;
  bool autostart_ = false;
  QVariantList devices_;
  QString routeText_;
  std::vector<Subscription> subs_;
  Lifetime life_;
};

}  // namespace ql
