#include "app/features/premium/confirm_login_screen.h"

#include "app/core/network/billing_records.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/settings_services.h"
#include "app/features/premium/account_errors.h"
#include "app/features/premium/account_session_for.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/page_texts.h"

#include <QQuickItem>

namespace ql {

QUrl confirmLoginPageUrl() { return QUrl(QStringLiteral("qrc:/Quillon/Premium/ConfirmLoginPage.qml")); }
QUrl resetPasswordPageUrl() { return QUrl(QStringLiteral("qrc:/Quillon/Premium/ResetPasswordPage.qml")); }

ConfirmLoginViewModel::ConfirmLoginViewModel(SettingsServices& settings, AccountServices& accounts,
                                             std::optional<QString> token, bool contactChange, QObject* parent)
    : QObject(parent),
      settings_(settings),
      accounts_(accounts),
      token_(std::move(token)),
      contactChange_(contactChange) {}

void ConfirmLoginViewModel::attach(QQuickItem* page) {
  page_ = page;
  if (!started_ && token_.value_or(QString()).isEmpty()) {
    started_ = true;
    finish(QStringLiteral("err"), pageTexts(page_).familyNoToken());
  }
}

void ConfirmLoginViewModel::start() {
  if (started_) return;
  started_ = true;
  emit changed();
  settings_.core().runDetached(run(), contactChange_ ? "contact e-mail confirmation" : "login confirmation");
}

void ConfirmLoginViewModel::finish(const QString& status, const QString& message) {
  status_ = status;
  message_ = message;
  emit changed();
}

QCoro::Task<void> ConfirmLoginViewModel::run() {
  QPointer<ConfirmLoginViewModel> self(this);
  started_ = true;
  // Everything used after a wait is copied here: the page may go meanwhile,
  // and the stores still finish.
  SettingsServices* settings = &settings_;
  AccountServices* accounts = &accounts_;
  const bool contactChange = contactChange_;
  const QString token = token_.value_or(QString());
  if (token.isEmpty()) {
    finish(QStringLiteral("err"), pageTexts(page_).familyNoToken());
    co_return;
  }
  const std::shared_ptr<AccountSession> session = accountSessionFor(*settings);
  std::exception_ptr error;
  QString message;
  try {
    if (contactChange) {
      const ContactChangeResult r = co_await session->confirmContactChange(token);
      accounts->invalidateActiveAccount();
      if (self) {
        const AppLocalizations& texts = pageTexts(page_);
        message = r.applied ? texts.familyEmailChanged(r.contactEmail.value_or(QString()))
                            : texts.familyConfirmedNeedOther(r.waitingFor.value_or(texts.familySecondEmail()));
      }
    } else {
      const std::optional<QString> email = co_await session->confirmLogin(token);
      accounts->invalidateActiveAccount();
      accounts->deviceStatus().invalidate();
      if (self) message = pageTexts(page_).familyLoginConfirmed(email.value_or(QString()));
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    finish(QStringLiteral("err"), errorTextForm(error));
  } else {
    finish(QStringLiteral("ok"), message);
  }
}

}  // namespace ql
