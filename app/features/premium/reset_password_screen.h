#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ql {

class SettingsServices;

// The password-reset screen ("/reset-password"): asks the service to send
// a reset message to the account's e-mail, then sets a new password with
// the code from that message (a reset link fills the code in) and keeps it
// as the active slot's account password. Checked here: an e-mail to send
// to, a code, a password of at least 4 characters; the rest is the
// service's to refuse. One request at a time (`busy`).
class ResetPasswordViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY fieldsChanged)
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY textsChanged)
  Q_PROPERTY(QString infoText READ infoText NOTIFY textsChanged)

 public:
  static constexpr int kMinPassword = 4;

  // The e-mail field starts with the active slot's account e-mail, the
  // code field with the link's token.
  ResetPasswordViewModel(SettingsServices& settings, std::optional<QString> token, QObject* parent = nullptr);

  QString email() const { return email_; }
  void setEmail(const QString& v);
  QString code() const { return code_; }
  void setCode(const QString& v);
  QString password() const { return password_; }
  void setPassword(const QString& v);
  bool busy() const { return busy_; }
  QString errorText() const { return errorText_; }
  QString infoText() const { return infoText_; }

  // The page shows this model (its texts word the messages).
  Q_INVOKABLE void attach(QQuickItem* page);
  Q_INVOKABLE void sendLink();
  Q_INVOKABLE void reset();
  QCoro::Task<void> sendLinkFlow();
  QCoro::Task<void> resetFlow();

 signals:
  void fieldsChanged();
  void busyChanged();
  void textsChanged();
  // The new password is set and kept: the page says so and closes.
  void passwordReset();

 private:
  void setBusy(bool busy);
  void setTexts(const QString& error, const QString& info);

  SettingsServices& settings_;
  QPointer<QQuickItem> page_;
  QString email_;
  QString code_;
  QString password_;
  bool busy_ = false;
  QString errorText_;
  QString infoText_;
};

}  // namespace ql
