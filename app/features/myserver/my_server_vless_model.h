#pragma once

// The cards of this computer's VLESS server on the "My server" page: power
// (state, error, start/stop), access from the internet (external address,
// carrier NAT or router line, check, typed address), the share link (copy,
// QR, connect through it, the details for manual entry) and the settings
// (port, start with the app, home network access, reissued keys). A view
// over SelfServerController: every action goes to it, its state redraws
// the cards. The server's private key is never offered.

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

#include <vector>

namespace ql {

class CoreServices;
class OwnServerRoutes;
class SelfServerController;

class MyServerVlessModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the My-server page")
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)
  Q_PROPERTY(QString statusRole READ statusRole NOTIFY changed)
  Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool running READ running NOTIFY changed)
  Q_PROPERTY(QString externalHost READ externalHost NOTIFY changed)
  // "cgnat", "upnpOk" or "upnpFail": the access card's status line.
  Q_PROPERTY(QString accessLine READ accessLine NOTIFY changed)
  Q_PROPERTY(QString link READ link NOTIFY changed)
  Q_PROPERTY(bool hasLink READ hasLink NOTIFY changed)
  Q_PROPERTY(bool paramsComplete READ paramsComplete NOTIFY changed)
  // The details for manual entry: {labelKey, value, copyable}.
  Q_PROPERTY(QVariantList details READ details NOTIFY changed)
  Q_PROPERTY(int port READ port NOTIFY changed)
  Q_PROPERTY(QString decoy READ decoy NOTIFY changed)
  Q_PROPERTY(bool allowLan READ allowLan NOTIFY changed)
  Q_PROPERTY(QString lanSubnet READ lanSubnet NOTIFY changed)
  Q_PROPERTY(bool autostart READ autostart NOTIFY changed)

 public:
  MyServerVlessModel(CoreServices& core, SelfServerController& vless, OwnServerRoutes& routes,
                     QObject* parent = nullptr);
  ~MyServerVlessModel() override;

  ScreenChannel* screen() { return &screen_; }
  const SelfServerState& state() const { return state_; }
  QString statusKey() const;
  QString statusRole() const;
  QString errorKey() const;
  bool busy() const { return state_.busy; }
  bool running() const { return state_.run == SelfServerRunState::running; }
  QString externalHost() const;
  QString accessLine() const;
  QString link() const { return link_; }
  bool hasLink() const { return !link_.isEmpty(); }
  bool paramsComplete() const { return state_.params.isComplete(); }
  QVariantList details() const;
  int port() const { return int(state_.params.port); }
  QString decoy() const { return QString::fromStdString(state_.params.decoy); }
  bool allowLan() const { return state_.params.allowLan; }
  QString lanSubnet() const;
  bool autostart() const { return autostart_; }

  // The controls; each does nothing while the controller is busy, as the
  // page shows them disabled then.
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void togglePower();
  Q_INVOKABLE void recheck();
  Q_INVOKABLE void setManualHost(const QString& text);
  // The port dialog's text: a number from 1 to 65535 is stored, anything
  // else changes nothing. True when it was taken.
  Q_INVOKABLE bool submitPort(const QString& text);
  Q_INVOKABLE void setAutostart(bool on);
  Q_INVOKABLE void setAllowLan(bool on);
  Q_INVOKABLE void regenerateKeys();
  Q_INVOKABLE void connectHere();
  Q_INVOKABLE void copy(const QString& text);
  Q_INVOKABLE void showLinkQr(QQuickItem* page, const QString& hint, const QString& title);

  // The operations, awaitable for tests.
  QCoro::Task<void> connectThroughThisServer();

 signals:
  void changed();

 private:
  void rebuild();
  void run(QCoro::Task<void> task, const char* what);

  CoreServices& core_;
  SelfServerController& vless_;
  OwnServerRoutes& routes_;
  ScreenChannel screen_{this};
  SelfServerState state_;
  bool autostart_ = false;
  QString link_;
  std::vector<Subscription> subs_;
  Lifetime life_;
};

}  // namespace ql
