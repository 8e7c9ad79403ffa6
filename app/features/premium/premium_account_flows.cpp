// The account screen's flows that give the slot an account without the
// login dialog (creation, a code from the companion messenger, the QR
// link) and those that manage it (devices, sign-out, deletion, the
// personal cabinet).
#include "app/core/accounts/account_session.h"
#include "app/core/host/external_url.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/settings_services.h"
#include "app/features/premium/account_errors.h"
#include "app/features/premium/create_account_form.h"
#include "app/features/premium/premium_ui.h"
#include "app/features/premium/premium_view_model.h"
#include "app/features/premium/qr_link_screen.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/device_rename/rename_device.h"

#include <QPointer>

namespace ql {
namespace {

// A device goes by its name, else its address (an empty name stays empty).
QString displayName(const BillingAccountDevice& d) { return d.name ? *d.name : d.ip; }

}  // namespace

// The entry points here do nothing while a flow holds `busy_`; otherwise they hand the flow's task
// to `start`, which counts it and runs it detached.
void PremiumViewModel::createAccount() {
  if (!busy_) start(createAccountFlow(), "account creation");
}
void PremiumViewModel::linkByCode() {
  if (!busy_) start(linkByCodeFlow(), "link by code");
}
void PremiumViewModel::openQrLink(const QString& mode) {
  if (busy_) return;
  // "addDevice" alone selects that mode; any other text means signing in.
  start(qrLinkFlow(mode == QLatin1String("addDevice") ? QrLinkMode::addDevice : QrLinkMode::signIn), "QR link");
}
void PremiumViewModel::renameDevice(qint64 deviceId) {
  if (busy_) return;
  // An id that is no longer in the account's list starts nothing.
  if (std::optional<BillingAccountDevice> d = deviceById(deviceId)) start(renameDeviceFlow(*d), "device rename");
}
void PremiumViewModel::deleteDevice(qint64 deviceId) {
  if (busy_) return;
  std::optional<BillingAccountDevice> d = deviceById(deviceId);
  if (!d) return;
  // Removing this device also signs it out, so it has its own question and its own request.
  if (d->isCurrent) {
    start(deleteCurrentDeviceFlow(*d), "this device's deletion");
  } else {
    start(deleteDeviceFlow(*d), "device deletion");
  }
}
void PremiumViewModel::logout() {
  if (!busy_) start(logoutFlow(), "sign-out");
}
void PremiumViewModel::deleteAccount() {
  if (!busy_) start(deleteAccountFlow(), "account deletion");
}
void PremiumViewModel::openCabinet() {
  if (!busy_) start(openCabinetFlow(), "personal cabinet");
}

// Returns a copy: the flow keeps it in its own frame, where a reload of `account_` during a dialog
// cannot invalidate it.
std::optional<BillingAccountDevice> PremiumViewModel::deviceById(qint64 deviceId) const {
  if (!account_) return std::nullopt;
  for (const BillingAccountDevice& d : account_->devices) {
    if (d.deviceId == deviceId) return d;
  }
  return std::nullopt;
}

QCoro::Task<void> PremiumViewModel::showLinkFailure(std::exception_ptr error, int status, QString text) {
  // `status` is the one service answer that gets the caller's own wording in `text`. Creation
  // passes 409 with "login taken" and linking passes 404 with "invalid code", so a 404 during
  // creation falls through to the general text.
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  // Tested before the status, so a device bound to another account gets the recovery dialog and no
  // error line.
  if (isBoundToOtherAccount(error)) {
    const bool recover = co_await ui->showBoundDevice(ui->texts().premiumBoundDeviceBody(errorTextForm(error)));
    if (self && recover) co_await recoverBoundAccount();
    co_return;
  }
  if (serviceStatus(error) == status) {
    setErrorText(text);
  } else {
    // An error without a text of its own leaves the line empty.
    setErrorText(accountErrorText(error, ui->texts()).value_or(QString()));
  }
}

// ---- Account creation and link by code ----

QCoro::Task<void> PremiumViewModel::createAccountFlow() {
  // The model may be destroyed at any suspension, so `self` is tested after each await before a
  // member is used. The session and the UI are held by shared pointers and stay valid until the
  // flow ends.
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  // No suggestion: the login field starts empty.
  const QString suggested = co_await session->suggestLogin();
  if (!self) co_return;
  // The form lives in this coroutine's frame, so the pointer given to the dialog stays valid while
  // the answer is awaited.
  CreateAccountForm form(ui->texts());
  form.setLogin(suggested);
  const bool submitted = co_await ui->promptCreateAccount(&form, tv_);
  if (!self || !submitted || !form.result()) co_return;
  const CreateAccountForm::Pair pair = *form.result();
  // Busy begins once there is something to send; a dismissed dialog leaves the screen and its
  // error line as they were.
  beginFlow();
  std::exception_ptr error;
  try {
    const LinkIdentityResult r = co_await session->createAccount(pair.login, pair.password);
    if (self) ui->showSnackBar(ui->texts().premiumAccountCreated(r.accountEmail));
  } catch (...) {
    // A handler may not contain `co_await`, so the error is carried out of it and shown below.
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) co_await showLinkFailure(error, 409, ui->texts().premiumLoginTaken());
  // `self` is tested again because showing the failure can wait on a dialog.
  if (self) setBusy(false);
}

QCoro::Task<void> PremiumViewModel::linkByCodeFlow() {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  const std::optional<QString> typed = co_await ui->promptText(ui->texts().premiumCodeFromQuilchat(), false);
  // A dismissed question and a blank code both end the flow before it turns busy or clears the
  // error line.
  if (!self || !typed) co_return;
  const QString code = typed->trimmed();
  if (code.isEmpty()) co_return;
  beginFlow();
  std::exception_ptr error;
  try {
    const SignInOutcome outcome = co_await session->linkByCode(code);
    if (outcome.alreadyAdded) {
      // Another slot already holds this account: it is the active one now,
      // and this answer's tokens are not kept.
      if (self) {
        // This path returns from inside the try block and skips the common ending, so it clears
        // busy itself.
        setBusy(false);
        ui->showSnackBar(ui->texts().premiumAccountAlreadyAdded());
      }
      co_return;
    }
    if (self) ui->showSnackBar(ui->texts().premiumLinkedToQuilchat(outcome.email));
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) co_await showLinkFailure(error, 404, ui->texts().premiumInvalidCode());
  if (self) setBusy(false);
}

// ---- QR sign-in and device connection ----

QCoro::Task<void> PremiumViewModel::qrLinkFlow(QrLinkMode mode) {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  QrLinkDeps linkDeps;
  linkDeps.billing = &deps_->settings->core().billingApiService();
  linkDeps.timers = &deps_->settings->core().timers();
  // Asks the session on each call, so the id is the one active at that moment and not when the
  // screen opened.
  linkDeps.clientId = [session] { return session->activeClientId(); };
  AccountServices* accounts = deps_->accounts;
  linkDeps.deviceName = [accounts](std::string clientId) { return accounts->deviceName(std::move(clientId)); };
  // The return type is spelled out because a deduced one would drop the reference and copy the
  // catalogue.
  linkDeps.texts = [ui]() -> const AppLocalizations& { return ui->texts(); };
  QrLinkViewModel screen(mode, std::move(linkDeps));
  co_await ui->showQrLink(&screen);
  // Closed in any way: nothing of it runs on.
  screen.close();
  // Without a result the screen was closed with no login to apply. `applyLogin` takes its own copy
  // of the result and opens its own busy frame.
  if (!self || !screen.result()) co_return;
  co_await applyLogin(*screen.result());
}

// ---- Devices ----

QCoro::Task<void> PremiumViewModel::renameDeviceFlow(BillingAccountDevice device) {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  // A device without a name is offered an empty field, not its address.
  const QString current = device.name.value_or(QString());
  const std::optional<QString> typed = co_await ui->promptDeviceName(current);
  if (!self) co_return;
  const std::optional<QString> name = deviceNameToSend(current, typed);
  // The shared rule gets both the old name and the answer; no value means there is nothing to
  // send.
  if (!name) co_return;
  // The captures are references into this frame, which stays alive because the flow awaits
  // `accountRequest` to its end. A request that was started and left running would outlast them.
  std::function<QCoro::Task<void>()> request = [&]() -> QCoro::Task<void> {
    co_await session->renameDevice(device.deviceId, *name);
  };
  co_await accountRequest(std::move(request));
}

QCoro::Task<void> PremiumViewModel::deleteDeviceFlow(BillingAccountDevice device) {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  // The reference stays valid across the awaits because `ui` keeps its owner alive.
  const AppLocalizations& texts = ui->texts();
  const bool confirmed = co_await ui->confirm(texts.premiumDeleteDeviceTitle(),
                                              texts.premiumDeleteDeviceBody(displayName(device)), texts.commonDelete());
  if (!self || !confirmed) co_return;
  beginFlow();
  std::exception_ptr error;
  // Written out instead of using `accountRequest`, since a 404 needs its own handling here.
  try {
    co_await session->deleteDevice(device.deviceId, false);
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    if (serviceStatus(error) == 404) {
      // Already gone at the service: the list is simply out of date.
      session->reload();
      setErrorText(ui->texts().premiumDeviceAlreadyRemoved());
    } else {
      setErrorText(accountErrorText(error, ui->texts()).value_or(QString()));
    }
  }
  setBusy(false);
}

QCoro::Task<void> PremiumViewModel::deleteCurrentDeviceFlow(BillingAccountDevice device) {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  const AppLocalizations& texts = ui->texts();
  const bool confirmed =
      co_await ui->confirm(texts.premiumDeleteThisDeviceTitle(), texts.premiumDeleteThisDeviceBody(displayName(device)),
                           texts.premiumDeleteAndLogout());
  if (!self || !confirmed) co_return;
  // The message comes after the awaited deletion, so a failure skips it and reaches the error line
  // through `accountRequest`.
  std::function<QCoro::Task<void>()> request = [&]() -> QCoro::Task<void> {
    // A failed request removes nothing here.
    co_await session->deleteDevice(device.deviceId, true);
    if (self) ui->showSnackBar(ui->texts().premiumDeviceDeletedLoggedOut());
  };
  co_await accountRequest(std::move(request));
}

// ---- Sign-out, deletion, cabinet ----

QCoro::Task<void> PremiumViewModel::logoutFlow() {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  const AppLocalizations& texts = ui->texts();
  const bool confirmed =
      co_await ui->confirm(texts.premiumLogoutTitle(), texts.premiumLogoutBody(), texts.premiumLogout());
  if (!self || !confirmed) co_return;
  // Same pattern as the deletion of this device: the message follows success, and `accountRequest`
  // handles the busy flag and the error.
  std::function<QCoro::Task<void>()> request = [&]() -> QCoro::Task<void> {
    // When the service does not sign the device out, the account stays shown.
    co_await session->signOut();
    if (self) ui->showSnackBar(ui->texts().premiumLoggedOut());
  };
  co_await accountRequest(std::move(request));
}

QCoro::Task<void> PremiumViewModel::deleteAccountFlow() {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  // Busy covers the question too, unlike in the other confirmed flows, so declining has to clear
  // it.
  beginFlow();
  const AppLocalizations& texts = ui->texts();
  const bool confirmed =
      co_await ui->confirm(texts.premiumDeleteAccountTitle(), texts.premiumDeleteAccountBody(), texts.commonDelete());
  if (!self) co_return;
  if (!confirmed) {
    setBusy(false);
    co_return;
  }
  std::exception_ptr error;
  try {
    co_await session->deleteAccount();
    if (self) ui->showSnackBar(ui->texts().premiumAccountDeleted());
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    // A 409 is the one failure that leaves the error line empty; other errors are worded as usual.
    if (serviceStatus(error) == 409) {
      // The service will not delete it from here (an active subscription,
      // say): the personal cabinet takes over, with no error line.
      co_await openCabinetFlow();
    } else {
      setErrorText(accountErrorText(error, ui->texts()).value_or(QString()));
    }
  }
  // Opening the cabinet suspends, so the model may be gone by now.
  if (self) setBusy(false);
}

QCoro::Task<void> PremiumViewModel::openCabinetFlow() {
  // Holds its own dependencies and session, and reads no member after the first await; that is why
  // it needs no `self` check.
  std::shared_ptr<const PremiumScreenDeps> deps = deps_;
  std::shared_ptr<AccountSession> session = session_;
  CoreServices& core = deps->settings->core();
  // The one-time login address carries a token: it goes to the browser and
  // nowhere else.
  QString address = co_await session->cabinetLoginUrl();
  // An address the browser would not be given falls back too: the cabinet
  // always opens something.
  if (!externalUrlFor(address)) address = core.billingApiService().settings().accountPage;
  // An exception here is not turned into an error line: it leaves the flow for whoever awaits it.
  co_await openExternalUrl(core.vpnPlatformChannel(), address);
}

}  // namespace ql
