#pragma once

#include "app/core/state/observable.h"
#include "app/features/servers/server_form_model.h"
#include "app/ui/kit/screen_channel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <string>

namespace ql {

class CoreServices;
class SettingsServices;

// The edit screen (EditServerScreen) of one server id. It follows the
// stored list and the managed set: "notFound" when no stored server has the
// id (also after it was deleted here or by the managed-server sync),
// "preset" for a server the account service supplies (no form, no delete),
// else "form" with the server form, made when the server is first shown so
// that what the user types is never reset by a later change of the list.
class EditServerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QString state READ state NOTIFY stateChanged)
  // The stored server's name (the preset view's title).
  Q_PROPERTY(QString serverName READ serverName NOTIFY stateChanged)
  // `ql::` spelled out, so Qt 6.4's QML type registrar finds the type.
  Q_PROPERTY(ql::ServerFormModel* form READ form NOTIFY stateChanged)
 public:
  EditServerModel(SettingsServices& settings, QString id, QObject* parent = nullptr);

  QString state() const { return state_; }
  QString serverName() const { return serverName_; }
  ServerFormModel* form() const { return form_; }
  QString serverId() const { return id_; }

  // Removes the server (the caller asked the user first), then asks to close.
  Q_INVOKABLE void remove();

  ScreenChannel* screen() { return &screen_; }

 signals:
  void stateChanged();

 private:
  ScreenChannel screen_{this};
  void refresh();
  void runThenClose(QCoro::Task<void> task, const char* what);

  SettingsServices& settings_;
  CoreServices& core_;
  QString id_;
  QString state_ = QStringLiteral("notFound");
  QString serverName_;
  QPointer<ServerFormModel> form_;
  Subscription serversSub_;
  Subscription managedSub_;
};

}  // namespace ql
