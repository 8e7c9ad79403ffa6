#pragma once

#include "app/features/servers/server_form_fields.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace ql {

// The server form (ServerFormWidget) as a view-model: the fields of a new
// or a stored server, read once when it is made (a later change of the
// stored server does not reset what the user typed), the layout (WireGuard
// or VLESS, switchable only when adding; a server of another protocol keeps
// its protocol and shows only its name, address and port) and `save`,
// which hands the built server to the owner's submit action, or asks for
// the "Fill in name, address and port" message.
class ServerFormModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the add and edit screens' models")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  // "wireguard", "vless" or "other".
  Q_PROPERTY(QString layout READ layout WRITE setLayout NOTIFY layoutChanged)
  Q_PROPERTY(bool kindLocked READ kindLocked CONSTANT)
  // The protocol's name for the "other" layout ("Trojan", ...).
  Q_PROPERTY(QString kindLabel READ kindLabel CONSTANT)
  // name, host, port, wgPrivate, wgPeerPub, wgAddress, wgDns, wgPsk, vUuid,
  // vFlow, vSni, vPbk, vSid, vSecurity, vNetwork.
  Q_PROPERTY(QVariantMap fields READ fields NOTIFY fieldsChanged)
 public:
  using Submit = std::function<void(Server)>;

  ServerFormModel(std::optional<Server> server, Submit submit, QObject* parent = nullptr);

  QString layout() const;
  void setLayout(const QString& layout);
  bool kindLocked() const { return original_.has_value(); }
  QString kindLabel() const { return kindLabel_; }
  QVariantMap fields() const;
  const ServerFormFields& values() const { return fields_; }

  Q_INVOKABLE void setField(const QString& name, const QString& value);
  Q_INVOKABLE void save();

  ScreenChannel* screen() { return &screen_; }

 signals:
  void layoutChanged();
  void fieldsChanged();

 private:
  ScreenChannel screen_{this};
  std::optional<Server> original_;
  Submit submit_;
  ServerFormFields fields_;
  QString kindLabel_;
};

}  // namespace ql
