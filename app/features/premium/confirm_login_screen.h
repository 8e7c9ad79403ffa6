#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ql {

class AccountServices;
class SettingsServices;

// The screen a confirmation link from an e-mail opens ("/confirm-login",
// "/confirm-contact"): it confirms the account's login e-mail (and keeps
// the e-mail the service names for the active slot) or a change of the
// contact e-mail, with the link's token, once, when the user taps to
// confirm: any page or program can open a link, and opening one must not
// act for the user. The link can be opened again for another try. The
// account screen reloads the account after either.
class ConfirmLoginViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // "pending", then "ok" or "err".
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(bool contactChange READ contactChange CONSTANT)
  // The user tapped to confirm (the request runs or ran).
  Q_PROPERTY(bool started READ started NOTIFY changed)

 public:
  ConfirmLoginViewModel(SettingsServices& settings, AccountServices& accounts, std::optional<QString> token,
                        bool contactChange, QObject* parent = nullptr);

  QString status() const { return status_; }
  QString message() const { return message_; }
  bool contactChange() const { return contactChange_; }
  bool started() const { return started_; }

  // The page shows this model (its texts word the message). A link without a
  // token fails here at once: there is nothing to confirm.
  Q_INVOKABLE void attach(QQuickItem* page);
  // The one confirmation, on the user's tap; later calls do nothing.
  Q_INVOKABLE void start();
  QCoro::Task<void> run();

 signals:
  void changed();

 private:
  void finish(const QString& status, const QString& message);

  SettingsServices& settings_;
  AccountServices& accounts_;
  const std::optional<QString> token_;
  const bool contactChange_;
  QPointer<QQuickItem> page_;
  bool started_ = false;
  QString status_ = QStringLiteral("pending");
  QString message_;
};

// The pages of the confirmation and password-reset screens.
QUrl confirmLoginPageUrl();
QUrl resetPasswordPageUrl();

}  // namespace ql
