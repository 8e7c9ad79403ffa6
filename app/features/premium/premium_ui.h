#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace ql {

class AppLocalizations;
class CreateAccountForm;
class LoginForm;
class QrLinkViewModel;

// What the account screen's flows show and ask: its dialogs, snack bar and
// clipboard. The product's is QuickPremiumUi (dialogs over the screen's
// page); tests answer with a script. Every question completes with no
// answer when it is dismissed or its page goes.
class PremiumUi {
 public:
  virtual ~PremiumUi() = default;

  // The catalogue in the language shown.
  virtual const AppLocalizations& texts() const = 0;

  // The sign-in chooser: "login" or "code".
  virtual QCoro::Task<std::optional<QString>> chooseSignIn() = 0;
  // The login dialog over `form` (TV entries when `tv`); true once the form
  // accepted a pair.
  virtual QCoro::Task<bool> promptLogin(LoginForm* form, bool tv) = 0;
  // The error dialog with `message`; completes when it is closed.
  virtual QCoro::Task<void> showLoginError(QString message) = 0;
  // The bound-device dialog with its body; true for "Recover access".
  virtual QCoro::Task<bool> showBoundDevice(QString body) = 0;
  // A dialog with a title, a message and one "OK".
  virtual QCoro::Task<void> showNotice(QString title, QString message) = 0;
  // The password dialog of the sign-in QR code: the text to set (as typed)
  // or nothing for "Login only".
  virtual QCoro::Task<std::optional<QString>> promptQrPassword() = 0;
  // The QR dialog; completes when it is closed.
  virtual QCoro::Task<void> showQr(QString data, QString hint, QString title) = 0;
  // A one-field text dialog (`email`: an e-mail field); the text as typed,
  // or nothing for "Cancel".
  virtual QCoro::Task<std::optional<QString>> promptText(QString title, bool email) = 0;
  // Reads a QR code with the camera; nothing when none was read.
  virtual QCoro::Task<std::optional<QString>> scanQr() = 0;
  // The create-account dialog over `form` (TV entries when `tv`); true once
  // the form accepted a pair.
  virtual QCoro::Task<bool> promptCreateAccount(CreateAccountForm* form, bool tv) = 0;
  // The confirmation of a destructive action: true only for the confirming
  // button, labelled `confirmLabel`.
  virtual QCoro::Task<bool> confirm(QString title, QString body, QString confirmLabel) = 0;
  // The rename question (the one of app/ui/device_rename) holding `name`:
  // the text as typed, or nothing for "Cancel"; the flow applies the shared
  // rule `deviceNameToSend`.
  virtual QCoro::Task<std::optional<QString>> promptDeviceName(QString name) = 0;
  // The QR link screen over `screen`, as a full page; completes when it
  // closes (by itself, with a login, or by the user).
  virtual QCoro::Task<void> showQrLink(QrLinkViewModel* screen) = 0;

  virtual void showSnackBar(const QString& message) = 0;
  virtual void copyText(const QString& text) = 0;
};

}  // namespace ql
