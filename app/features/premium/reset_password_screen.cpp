#include "app/features/premium/reset_password_screen.h"

#include "app/core/providers/settings_services.h"
#include "app/features/premium/account_errors.h"
#include "app/features/premium/account_session_for.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/page_texts.h"

#include <QQuickItem>

namespace ql {

ResetPasswordViewModel::ResetPasswordViewModel(SettingsServices& settings, std::optional<QString> token,
                                               QObject* parent)
    : QObject(parent), settings_(settings) {
  if (const std::optional<QString> stored = accountSessionFor(settings_)->accountEmail()) email_ = *stored;
  code_ = token.value_or(QString());
}

void ResetPasswordViewModel::attach(QQuickItem* page) { page_ = page; }

void ResetPasswordViewModel::setEmail(const QString& v) {
  if (v == email_) return;
  email_ = v;
  emit fieldsChanged();
}
void ResetPasswordViewModel::setCode(const QString& v) {
  if (v == code_) return;
  code_ = v;
  emit fieldsChanged();
}
void ResetPasswordViewModel::setPassword(const QString& v) {
  if (v == password_) return;
  password_ = v;
  emit fieldsChanged();
}

void ResetPasswordViewModel::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit busyChanged();
}

void ResetPasswordViewModel::setTexts(const QString& error, const QString& info) {
  if (error == errorText_ && info == infoText_) return;
  errorText_ = error;
  infoText_ = info;
  emit textsChanged();
}

void ResetPasswordViewModel::sendLink() {
  if (!busy_) settings_.core().runDetached(sendLinkFlow(), "password reset e-mail");
}

void ResetPasswordViewModel::reset() {
  if (!busy_) settings_.core().runDetached(resetFlow(), "password reset");
}

QCoro::Task<void> ResetPasswordViewModel::sendLinkFlow() {
  QPointer<ResetPasswordViewModel> self(this);
  if (busy_) co_return;
  const QString email = email_.trimmed();
  if (email.isEmpty()) {
    setTexts(pageTexts(page_).familyEnterEmail(), infoText_);
    co_return;
  }
  setBusy(true);
  setTexts(QString(), QString());
  const std::shared_ptr<AccountSession> session = accountSessionFor(settings_);
  std::exception_ptr error;
  try {
    co_await session->requestPasswordReset(email);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  // The same words whether or not the address has an account.
  if (error) {
    setTexts(errorTextForm(error), QString());
  } else {
    setTexts(QString(), pageTexts(page_).familyResetEmailSent());
  }
  setBusy(false);
}

QCoro::Task<void> ResetPasswordViewModel::resetFlow() {
  QPointer<ResetPasswordViewModel> self(this);
  if (busy_) co_return;
  const QString code = code_.trimmed();
  const QString password = password_.trimmed();
  const QString email = email_.trimmed();
  const AppLocalizations& texts = pageTexts(page_);
  if (code.isEmpty()) {
    setTexts(texts.familyPasteCode(), infoText_);
    co_return;
  }
  // Characters, not UTF-16 units.
  if (password.toUcs4().size() < kMinPassword) {
    setTexts(texts.familyPasswordMin8(), infoText_);
    co_return;
  }
  setBusy(true);
  setTexts(QString(), QString());
  const std::shared_ptr<AccountSession> session = accountSessionFor(settings_);
  std::exception_ptr error;
  try {
    // Kept for the active slot unless the e-mail field names another
    // account (AccountSession::resetPassword).
    co_await session->resetPassword(password, code, email);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    setTexts(errorTextForm(error), QString());
  } else {
    emit passwordReset();
  }
  setBusy(false);
}

}  // namespace ql
