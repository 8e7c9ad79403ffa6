/*
 * Keeps the fields of an account creation dialog and turns them into one pair when `submit` finds
 * the password long enough. Once that pair is set, further submits do nothing.
 */
#include "app/features/premium/create_account_form.h"

#include "app/l10n/app_localizations.h"

namespace ql {

CreateAccountForm::CreateAccountForm(const AppLocalizations& texts, QObject* parent) : QObject(parent), texts_(texts) {}

void CreateAccountForm::setLogin(const QString& login) {
  if (login == login_) return;
  login_ = login;
  emit loginChanged();
}

void CreateAccountForm::setPassword(const QString& password) {
  if (password == password_) return;
  password_ = password;
  emit passwordChanged();
}

void CreateAccountForm::setErrorText(const QString& text) {
  if (text == errorText_) return;
  errorText_ = text;
  emit errorTextChanged();
}

void CreateAccountForm::submit() {
  if (result_) return;
  // Trimmed before it is counted: " abc " comes to 3 characters, below kMinPassword, and is
  // refused.
  const QString password = password_.trimmed();
  // Characters, not UTF-16 units: a character outside the BMP counts once.
  if (password.toUcs4().size() < kMinPassword) {
    setErrorText(texts_.premiumPasswordRequired());
    return;
  }
  setErrorText(QString());
  // Set before `accepted` fires, so a receiver can read `result` at once.
  result_ = Pair{login_.trimmed(), password};
  emit accepted();
}

}  // namespace ql
