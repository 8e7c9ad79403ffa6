#pragma once

#include "app/features/premium/login_qr.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace ql {

class PremiumUi;

// What the login dialog holds while it is open: the two fields, its own
// error line, and the rules of submitting and of reading a sign-in QR
// code. The dialog binds its fields to it and closes when `accepted`
// fires; `result` is then the pair to sign in with.
class LoginForm : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
 public:
  // `ui` gives the texts and reads QR codes; it outlives the form.
  explicit LoginForm(PremiumUi& ui, QObject* parent = nullptr);

  QString login() const { return login_; }
  void setLogin(const QString& login);
  QString password() const { return password_; }
  void setPassword(const QString& password);
  QString errorText() const { return errorText_; }
  bool scanning() const { return scanning_; }

  // The login trimmed and the password as typed, when both are non-empty
  // (then `accepted`); otherwise the form's error asks for both.
  Q_INVOKABLE void submit();
  // Reads a sign-in code: one with a password is taken at once (then
  // `accepted`); one with the login alone fills the login and asks for the
  // password (`passwordFocusRequested`); anything else is refused in the
  // error line. Nothing read changes nothing.
  Q_INVOKABLE void scan();
  QCoro::Task<void> scanTask();

  // The pair to sign in with, once accepted.
  const std::optional<LoginQr>& result() const { return result_; }

 signals:
  void loginChanged();
  void passwordChanged();
  void errorTextChanged();
  void scanningChanged();
  void accepted();
  void passwordFocusRequested();

 private:
  void setErrorText(const QString& text);
  void accept(LoginQr pair);

  PremiumUi& ui_;
  QString login_;
  QString password_;
  QString errorText_;
  bool scanning_ = false;
  std::optional<LoginQr> result_;
};

}  // namespace ql
