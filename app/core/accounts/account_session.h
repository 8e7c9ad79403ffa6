#pragma once

#include "app/core/accounts/account_slots.h"
#include "app/core/network/account_link_records.h"
#include "app/core/network/billing_records.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>

namespace ql {

class BillingApiService;

// What the account flows work with besides the stores. Every hook is
// optional; each must stay callable after the screen that started a flow
// has gone (they reach the session's services, never a screen).
struct AccountSessionHooks {
  // The store switched the active slot: its holders read it again.
  std::function<void()> slotSwitched;
  // The active account's record and this device's record load again.
  std::function<void()> accountChanged;
  // Marks the active slot's file server as having joined an account.
  std::function<QCoro::Task<void>()> markAccountJoin;
  // Fetches the device's configuration after a sign-in and re-applies a
  // running tunnel.
  std::function<QCoro::Task<void>()> refreshConfigAfterLogin;
};

// How a sign-in ended.
struct SignInOutcome {
  // Another slot already held this account: it is the active slot now, and
  // the sign-in's tokens were not kept.
  bool alreadyAdded = false;
  // The account's e-mail as the service gave it (the typed login when the
  // service was not asked).
  QString email;
};

// The account flows of the active slot, each written once: sign-in, the
// sign-in made elsewhere (QR), link by code, account creation, bound-device
// recovery, password reset, login confirmation, sign-out, account and
// device deletion, device rename, and the requests about the account
// (password, contact e-mail, credentials by e-mail, the cabinet address).
//
// A flow asks the account service for the slot that is active when it
// starts; it stores what the answer gives in the order the steps are
// written, and a step that was stored stays when a later one fails (a
// sign-in is not undone). Failures of the service reach the caller as the
// service client's exceptions. A sign-in of an account another slot already
// holds switches to that slot instead of keeping a second copy.
//
// Holds no state of its own: the stores, the account service and the hooks
// outlive every flow it runs, so a flow finishes its stores after the
// screen that started it has gone. Used from the event loop's thread.
class AccountSession {
 public:
  using BillingSource = std::function<BillingApiService&()>;

  AccountSession(SettingsStore& store, BillingSource billing, AccountSessionHooks hooks = {});

  std::string activeClientId();
  // The active slot's account e-mail, when it has one.
  std::optional<QString> accountEmail();
  // Never fails: an unreadable secure store reads as no stored password.
  QCoro::Task<std::optional<std::string>> storedPassword();
  // The active account's and this device's records load again.
  void reload();

  // ---- Getting an account ----
  // The slot that already has `login` becomes active and the service is
  // not asked; otherwise the service signs in, then the e-mail, the file
  // server's join, the password and the tokens are stored.
  QCoro::Task<SignInOutcome> signIn(QString login, QString password);
  // A sign-in made elsewhere (the QR sign-in): as above without a
  // password. `proceed` (may be empty) is asked once the account is known to
  // be new here; false stops the flow with nothing stored.
  QCoro::Task<SignInOutcome> adoptSignIn(AppLoginResult result, std::function<bool()> proceed);
  // A code from the companion messenger: the service links the slot, its
  // e-mail and the join are stored, then the slot that already had the
  // account becomes active, or the tokens are kept.
  QCoro::Task<SignInOutcome> linkByCode(QString code);
  // A new account for the slot: its e-mail, tokens and password are kept.
  QCoro::Task<LinkIdentityResult> createAccount(QString login, QString password);
  // A login name the service proposes; empty when it proposes none. Never
  // fails.
  QCoro::Task<QString> suggestLogin();
  // The service writes the bound account's owner how to get it back.
  QCoro::Task<RecoverBoundResult> recoverBound();
  QCoro::Task<void> requestPasswordReset(QString email);
  // Sets the new password; it is kept for the active slot unless
  // `typedEmail` names another account than the slot's (that password
  // would otherwise be shown, put in the sign-in QR code and e-mailed as
  // this one's).
  QCoro::Task<void> resetPassword(QString password, QString code, QString typedEmail);
  // A confirmation link's token: the confirmed e-mail becomes the slot's.
  QCoro::Task<std::optional<QString>> confirmLogin(QString token);
  // A contact-change link's token.
  QCoro::Task<ContactChangeResult> confirmContactChange(QString token);

  // ---- Managing it ----
  // The service signs the device out, then the slot forgets the account's
  // e-mail and password (the slot, its client identifier, tokens and file
  // server settings stay). A failed request removes nothing.
  QCoro::Task<void> signOut();
  QCoro::Task<void> deleteAccount();
  // Deleting this machine's own device signs this machine out as above.
  QCoro::Task<void> deleteDevice(qint64 deviceId, bool thisDevice);
  QCoro::Task<void> renameDevice(qint64 deviceId, QString name);
  // Sets the account's password at the service, then keeps it.
  QCoro::Task<void> setPassword(QString password);
  // The service checks the address and writes to it; the contact e-mail
  // changes only when the link in that message is followed.
  QCoro::Task<void> setContactEmail(QString email);
  // Sends the credentials (with the stored password) by e-mail; false when
  // the service could not send them.
  QCoro::Task<bool> emailCredentials();
  // The personal cabinet's one-time login address (it carries a token);
  // empty when the service gives none. Never fails.
  QCoro::Task<QString> cabinetLoginUrl();

 private:
  BillingApiService& billing() { return billing_(); }
  QString clientId() { return QString::fromStdString(activeClientId()); }
  // Activates the other slot that already holds `email`; true when it did.
  QCoro::Task<bool> switchToSlotWith(QString email);
  // The e-mail of a fresh sign-in, then the file server's join.
  QCoro::Task<void> keepEmail(QString email);
  // The tokens of a sign-in kept, the configuration fetched, the records
  // reloaded.
  QCoro::Task<void> keepTokens(QString accessToken, QString refreshToken);
  QCoro::Task<void> forgetAccount();

  AccountSlots slots_;
  BillingSource billing_;
  AccountSessionHooks hooks_;
};

}  // namespace ql
