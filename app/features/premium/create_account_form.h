#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace ql {

class AppLocalizations;

// What the create-account dialog holds while it is open: the login (the
// service's suggestion at first, and it may be left empty), the password
// and the dialog's own error line. The dialog binds its fields to it and
// closes when `accepted` fires; `result` is then the pair to create the
// account with.
class CreateAccountForm : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString login READ login WRITE setLogin NOTIFY loginChanged)
  Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
 public:
  struct Pair {
    QString login;     // trimmed; empty lets the service choose
    QString password;  // trimmed
  };

  // The shortest password the service takes, in characters.
  static constexpr int kMinPassword = 4;

  // `texts` words the error line; it outlives the form.
  explicit CreateAccountForm(const AppLocalizations& texts, QObject* parent = nullptr);

  QString login() const { return login_; }
  void setLogin(const QString& login);
  QString password() const { return password_; }
  void setPassword(const QString& password);
  QString errorText() const { return errorText_; }

  // Both fields trimmed; a password of at least kMinPassword characters is
  // accepted (then `accepted`), a shorter one leaves the dialog open with
  // the error line.
  Q_INVOKABLE void submit();

  const std::optional<Pair>& result() const { return result_; }

 signals:
  void loginChanged();
  void passwordChanged();
  void errorTextChanged();
  void accepted();

 private:
  void setErrorText(const QString& text);

  const AppLocalizations& texts_;
  QString login_;
  QString password_;
  QString errorText_;
  std::optional<Pair> result_;
};

}  // namespace ql
