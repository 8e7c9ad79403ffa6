#pragma once

// The connection form (WebDavConnectionDialog.qml): four fields, a pasted
// address with the login and password inside it moved into their own
// fields, and Save refused without a name and an address.

#include "app/core/webdav_client/webdav_connection.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ql {

struct WebDavFormFields {
  QString name;
  QString address;
  QString login;
  QString password;
  bool operator==(const WebDavFormFields&) const = default;
};

// What a changed address does to the fields: none unless it holds "@" and
// "://" and the login or password inside it is not empty; otherwise the
// address without them, and both (each replaced, even by an empty value).
std::optional<WebDavFormFields> fieldsForAddress(const WebDavFormFields& fields, const QString& address);

// The connection Save makes (with `id`), or none when the name or the
// address is empty. Typed credentials win over those inside the address.
std::optional<WebDavConnection> connectionFromForm(const WebDavFormFields& fields, const std::string& id);

class WebDavConnectionForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
  Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY changed)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
  Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY changed)
  Q_PROPERTY(bool needNameAndAddress READ needNameAndAddress NOTIFY changed)
  // The connection's id the form edits (empty for a new one).
  Q_PROPERTY(QString connectionId MEMBER connectionId_ NOTIFY changed)
 public:
  explicit WebDavConnectionForm(QObject* parent = nullptr);

  QString name() const { return fields_.name; }
  QString address() const { return fields_.address; }
  QString login() const { return fields_.login; }
  QString password() const { return fields_.password; }
  bool passwordHidden() const { return passwordHidden_; }
  bool needNameAndAddress() const { return needNameAndAddress_; }
  void setName(const QString& v);
  void setLogin(const QString& v);
  void setPassword(const QString& v);
  void setPasswordHidden(bool v);
  // Typing in the address field: takes credentials out of it.
  void setAddress(const QString& v);

  // Fills the form from a connection (its id kept for Save).
  Q_INVOKABLE void fill(const QString& id, const QString& name, const QString& url, const QString& login,
                        const QString& password);
  // The clipboard's text, trimmed, as the address (nothing when it is empty).
  Q_INVOKABLE void paste();
  // True when the form may close with `result()`.
  Q_INVOKABLE bool submit();
  // The saved connection as the dialog answers it (id, name, url, login,
  // password).
  Q_INVOKABLE QVariantMap result() const;

  const WebDavFormFields& fields() const { return fields_; }

 signals:
  void changed();

 private:
  WebDavFormFields fields_;
  QString connectionId_;
  bool passwordHidden_ = true;
  bool needNameAndAddress_ = false;
  std::optional<WebDavConnection> result_;
};

}  // namespace ql
