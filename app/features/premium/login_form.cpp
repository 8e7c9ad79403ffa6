/*
 * Gathers a login and password, typed or read from a QR code, into one result. `submit` and
 * `scanTask` both hand a complete pair to `accept`, which takes the first and ignores later ones.
 * A scan suspends while `PremiumUi` reads the code, so the fields can change or be submitted
 * meanwhile.
 */
#include "app/features/premium/login_form.h"

#include "app/features/premium/premium_ui.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>

namespace ql {

LoginForm::LoginForm(PremiumUi& ui, QObject* parent) : QObject(parent), ui_(ui) {}

void LoginForm::setLogin(const QString& login) {
  if (login == login_) return;
  login_ = login;
  emit loginChanged();
}

void LoginForm::setPassword(const QString& password) {
  if (password == password_) return;
  password_ = password;
  emit passwordChanged();
}

void LoginForm::setErrorText(const QString& text) {
  if (text == errorText_) return;
  errorText_ = text;
  emit errorTextChanged();
}

void LoginForm::accept(LoginQr pair) {
  // A scan can finish after a submit has already succeeded: the first pair stays and `accepted`
  // fires once.
  if (result_) return;
  result_ = std::move(pair);
  emit accepted();
}

void LoginForm::submit() {
  const QString login = login_.trimmed();
  // The password is sent as typed: spaces may be part of it.
  if (login.isEmpty() || password_.isEmpty()) {
    setErrorText(ui_.texts().premiumLoginNeedBoth());
    return;
  }
  accept({login, password_});
}

void LoginForm::scan() {
  if (scanning_ || result_) return;
  // The task starts at once and runs on although its handle is dropped here.
  scanTask();
}

QCoro::Task<void> LoginForm::scanTask() {
  QPointer<LoginForm> self(this);
  scanning_ = true;
  emit scanningChanged();
  const std::optional<QString> text = co_await ui_.scanQr();
  // The form may have been destroyed during the scan; no member may be touched before this check.
  if (!self) co_return;
  scanning_ = false;
  emit scanningChanged();
  if (!text) co_return;
  std::optional<LoginQr> code = parseLoginQr(*text);
  if (!code) {
    setErrorText(ui_.texts().premiumNotLoginQr());
    co_return;
  }
  if (!code->password.isEmpty()) {
    accept(*code);
    co_return;
  }
  setLogin(code->login);
  setErrorText(ui_.texts().premiumQrScannedLoginOnly());
  emit passwordFocusRequested();
}

}  // namespace ql
