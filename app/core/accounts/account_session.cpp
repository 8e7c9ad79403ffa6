/*
 * Runs the account flows of the active slot, passing requests to the billing service and writing
 * its answers to the account slots. A sign-in first tries switchToSlotWith, which ends the flow
 * early when another slot holds the account, and otherwise stores its results through keepEmail
 * and keepTokens, which also call the hooks. Signing out, or deleting the account or this device,
 * ends in forgetAccount and reload. The writes are awaited one after another with no rollback, so
 * the order of the steps decides what remains when one of them throws.
 */
#include "app/core/accounts/account_session.h"

#include "app/core/network/billing_api_service.h"
#include "app/core/settings/settings_store.h"

#include <utility>

namespace ql {

AccountSession::AccountSession(SettingsStore& store, BillingSource billing, AccountSessionHooks hooks)
    : slots_(store), billing_(std::move(billing)), hooks_(std::move(hooks)) {}

std::string AccountSession::activeClientId() { return slots_.getOrCreateClientId(); }

std::optional<QString> AccountSession::accountEmail() {
  const std::optional<std::string> email = slots_.getAccountEmail();
  if (!email) return std::nullopt;
  return QString::fromStdString(*email);
}

// The result stays nullopt when the read throws, so a caller cannot tell an unreadable store from
// a slot without a password.
QCoro::Task<std::optional<std::string>> AccountSession::storedPassword() {
  std::optional<std::string> password;
  try {
    password = co_await slots_.getAccountPassword();
  } catch (...) {
    // Unreadable: no stored password, as documented.
  }
  co_return password;
}

void AccountSession::reload() {
  if (hooks_.accountChanged) hooks_.accountChanged();
}

// ---- The steps every sign-in shares ----

QCoro::Task<bool> AccountSession::switchToSlotWith(QString email) {
  // This can do more than switch: the slot being left is also removed when it is not the legacy
  // one and has no shared folder.
  const std::optional<std::string> switched = co_await slots_.switchToExistingAccountSlot(email.toStdString());
  if (!switched) co_return false;
  // Runs before reload, so the holders of the slot have been told of the change when the records
  // are asked for again.
  if (hooks_.slotSwitched) hooks_.slotSwitched();
  reload();
  co_return true;
}

QCoro::Task<void> AccountSession::keepEmail(QString email) {
  co_await slots_.setAccountEmail(email.toStdString());
  if (hooks_.markAccountJoin) co_await hooks_.markAccountJoin();
}

QCoro::Task<void> AccountSession::keepTokens(QString accessToken, QString refreshToken) {
  // The tokens are in place before the configuration is fetched. If that hook throws, the tokens
  // stay but reload is not reached.
  co_await slots_.setTokens(accessToken.toStdString(), refreshToken.toStdString());
  if (hooks_.refreshConfigAfterLogin) co_await hooks_.refreshConfigAfterLogin();
  reload();
}

QCoro::Task<void> AccountSession::forgetAccount() {
  co_await slots_.setAccountEmail(std::nullopt);
  co_await slots_.setAccountPassword(std::nullopt);
}

// ---- Getting an account ----

QCoro::Task<SignInOutcome> AccountSession::signIn(QString login, QString password) {
  SignInOutcome outcome;
  outcome.email = login;
  const bool switched = co_await switchToSlotWith(login);
  if (switched) {
    outcome.alreadyAdded = true;
    co_return outcome;
  }
  const AppLoginResult result = co_await billing().appLogin(clientId(), login, password);
  outcome.email = result.accountEmail;
  // Stores the address the service returned, not the typed login, because later slot lookups
  // compare against it. keepTokens comes last since it ends in reload, which should find the
  // password stored too.
  co_await keepEmail(result.accountEmail);
  co_await slots_.setAccountPassword(password.toStdString());
  co_await keepTokens(result.accessToken, result.refreshToken);
  co_return outcome;
}

QCoro::Task<SignInOutcome> AccountSession::adoptSignIn(AppLoginResult result, std::function<bool()> proceed) {
  SignInOutcome outcome;
  outcome.email = result.accountEmail;
  const bool switched = co_await switchToSlotWith(result.accountEmail);
  if (switched) {
    outcome.alreadyAdded = true;
    co_return outcome;
  }
  // A refusal returns alreadyAdded as false with the e-mail filled in, just as a finished sign-in
  // does; the caller knows the difference from its own proceed.
  if (proceed && !proceed()) co_return outcome;
  co_await keepEmail(result.accountEmail);
  co_await keepTokens(result.accessToken, result.refreshToken);
  co_return outcome;
}

QCoro::Task<SignInOutcome> AccountSession::linkByCode(QString code) {
  const LinkIdentityResult r = co_await billing().linkIdentityByCode(clientId(), code);
  SignInOutcome outcome;
  outcome.email = r.accountEmail;
  // The slot is already linked at the service, so its e-mail is kept before looking for another
  // holder. updateSlotMeta leaves the list alone when another slot has the address, so this adds
  // no second entry and the lookup below still finds the other slot.
  co_await keepEmail(r.accountEmail);
  const bool switched = co_await switchToSlotWith(r.accountEmail);
  if (switched) {
    outcome.alreadyAdded = true;
    co_return outcome;
  }
  co_await keepTokens(r.accessToken, r.refreshToken);
  co_return outcome;
}

QCoro::Task<LinkIdentityResult> AccountSession::createAccount(QString login, QString password) {
  const LinkIdentityResult r = co_await billing().createAccount(clientId(), password, login);
  // Writes to the slots directly, so the markAccountJoin and refreshConfigAfterLogin hooks do not
  // run here.
  co_await slots_.setAccountEmail(r.accountEmail.toStdString());
  co_await slots_.setTokens(r.accessToken.toStdString(), r.refreshToken.toStdString());
  co_await slots_.setAccountPassword(password.toStdString());
  reload();
  co_return r;
}

QCoro::Task<QString> AccountSession::suggestLogin() {
  QString suggested;
  try {
    suggested = co_await billing().suggestLogin();
  } catch (...) {
    // No suggestion: the login starts empty.
  }
  co_return suggested;
}

QCoro::Task<RecoverBoundResult> AccountSession::recoverBound() { return billing().recoverBound(clientId()); }

QCoro::Task<void> AccountSession::requestPasswordReset(QString email) { return billing().forgotPassword(email); }

QCoro::Task<void> AccountSession::resetPassword(QString password, QString code, QString typedEmail) {
  co_await billing().resetPassword(password, code);
  // Read after the service accepted the reset. Case is ignored, so ANN and ann count as one
  // account, and an empty address on either side does not block storing.
  const QString slotEmail = QString::fromStdString(slots_.getAccountEmail().value_or(std::string())).trimmed();
  if (typedEmail.isEmpty() || slotEmail.isEmpty() || typedEmail.compare(slotEmail, Qt::CaseInsensitive) == 0) {
    co_await slots_.setAccountPassword(password.toStdString());
  }
}

QCoro::Task<std::optional<QString>> AccountSession::confirmLogin(QString token) {
  const std::optional<QString> email = co_await billing().confirmLogin(token);
  if (email) co_await slots_.setAccountEmail(email->toStdString());
  co_return email;
}

QCoro::Task<ContactChangeResult> AccountSession::confirmContactChange(QString token) {
  return billing().confirmContactChange(token);
}

// ---- Managing it ----

QCoro::Task<void> AccountSession::signOut() {
  // When the service does not sign the device out, nothing is removed here
  // and the account stays.
  co_await billing().logout(clientId());
  co_await forgetAccount();
  reload();
}

QCoro::Task<void> AccountSession::deleteAccount() {
  co_await billing().deleteAccount(clientId());
  co_await forgetAccount();
  reload();
}

QCoro::Task<void> AccountSession::deleteDevice(qint64 deviceId, bool thisDevice) {
  co_await billing().deleteDevice(clientId(), deviceId);
  // The caller decides whether this is the machine's own device; deviceId is not compared with the
  // stored one. The reload follows in both cases, since the device records changed.
  if (thisDevice) co_await forgetAccount();
  reload();
}

QCoro::Task<void> AccountSession::renameDevice(qint64 deviceId, QString name) {
  co_await billing().renameDevice(clientId(), deviceId, name);
  reload();
}

QCoro::Task<void> AccountSession::setPassword(QString password) {
  // The service goes first: if it refuses, the exception leaves the stored password as it was.
  co_await billing().setPassword(clientId(), password);
  co_await slots_.setAccountPassword(password.toStdString());
}

QCoro::Task<void> AccountSession::setContactEmail(QString email) {
  return billing().setContactEmail(clientId(), email);
}

QCoro::Task<bool> AccountSession::emailCredentials() {
  // Taken before the wait below, so a slot switch during the password read does not change whose
  // credentials are requested.
  const QString id = clientId();
  const std::optional<std::string> password = co_await storedPassword();
  const bool sent = co_await billing().emailCredentials(id, QString::fromStdString(password.value_or(std::string())));
  co_return sent;
}

QCoro::Task<QString> AccountSession::cabinetLoginUrl() {
  QString address;
  try {
    address = co_await billing().cabinetLoginUrl(clientId());
  } catch (...) {
    address.clear();
  }
  co_return address;
}

}  // namespace ql
