/*
 * Drives the account screen: it mirrors the active slot's account and device record into view
 * state, and runs the user's actions as coroutines. Account changes arrive in `onAccountState`,
 * which picks the view; the view in turn decides whether the device record is watched. Actions
 * pass through `start`, which counts them, and most use `beginFlow` and `setBusy(false)` as a
 * frame around the service request. Flows can outlive the model, so they hold the session and UI
 * by shared pointer and test a `QPointer` after awaiting. Slot changes hide the old account's
 * content and make password reads in flight stale.
 */
#include "app/features/premium/premium_view_model.h"

#include "app/core/accounts/account_session.h"
#include "app/core/network/billing_api_exception.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/settings_services.h"
#include "app/features/premium/account_errors.h"
#include "app/features/premium/account_session_for.h"
#include "app/features/premium/login_form.h"
#include "app/features/premium/login_qr.h"
#include "app/features/premium/premium_ui.h"
#include "app/features/premium/quick_premium_ui.h"
#include "app/l10n/app_localizations.h"

#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>

namespace ql {
namespace {

const QString kLoading = QStringLiteral("loading");
const QString kFailed = QStringLiteral("failed");
const QString kNoAccount = QStringLiteral("noAccount");
const QString kAccount = QStringLiteral("account");

// The screen's reload: the active account and this device's record load
// again; whoever watches them follows. Safe after the screen has gone.
void refreshAccount(const PremiumScreenDeps& deps) {
  deps.accounts->invalidateActiveAccount();
  deps.accounts->deviceStatus().invalidate();
}

// The flows' session over the screen's services; its hooks hold only
// those, so they serve a flow that outlives the screen.
std::shared_ptr<AccountSession> makeSession(const std::shared_ptr<const PremiumScreenDeps>& deps) {
  SettingsServices* settings = deps->settings;
  AccountSessionHooks hooks;
  // The hook gets the settings pointer and not the model, so it works whether or not the screen
  // still exists.
  hooks.slotSwitched = [settings] { settings->refreshActiveSlotId(); };
  hooks.accountChanged = [deps] { refreshAccount(*deps); };
  hooks.markAccountJoin = deps->markAccountJoin;
  hooks.refreshConfigAfterLogin = deps->refreshConfigAfterLogin;
  return accountSessionFor(*settings, std::move(hooks));
}

// Takes the core services and not the model, so the question can finish after the screen has gone.
QCoro::Task<bool> askIsTvOf(CoreServices* core) {
  bool tv = false;
  try {
    tv = co_await core->vpnPlatformChannel().isTv();
  } catch (...) {
    // No host channel (tests of other parts): not a TV.
  }
  co_return tv;
}

}  // namespace

// `session_` is built from `deps_`, so `deps_` must stay declared before it in the class.
PremiumViewModel::PremiumViewModel(PremiumScreenDeps deps, QObject* parent)
    : QObject(parent), deps_(std::make_shared<const PremiumScreenDeps>(std::move(deps))), session_(makeSession(deps_)) {
  // Opening the screen always loads the account and this device afresh:
  // both are marked stale (a record kept for others included) and load once
  // they are watched.
  refreshAccount(*deps_);
  auto& cell = deps_->accounts->activeAccount();
  // Set before the first `onAccountState`, which compares it with the active slot.
  shownSlot_ = deps_->settings->activeSlotId().get();
  accountWatch_ = cell.watch([this](const AccountState& s) { onAccountState(s); });
  // Applies the state the cell already has, so the first view does not wait for a change.
  onAccountState(cell.state());
  slotWatch_ =
      deps_->settings->activeSlotId().subscribe([this](const std::string&, const std::string&) { onSlotChanged(); });
}

PremiumViewModel::~PremiumViewModel() = default;

// Running flows took their own pointer to the UI and keep using it; a replacement serves flows
// started later.
void PremiumViewModel::setUi(std::shared_ptr<PremiumUi> ui) { ui_ = std::move(ui); }

void PremiumViewModel::attach(QQuickItem* page) {
  // A UI set earlier through `setUi` wins over the page's own. With neither, `ui_` stays null and
  // flows that ask or show something end at once.
  if (!ui_ && page != nullptr) ui_ = std::make_shared<QuickPremiumUi>(page);
  askIsTv();
}

// ---- What the screen shows ----

void PremiumViewModel::onAccountState(const AccountState& s) {
  // Reloading the same slot with the view at "account" gives ("account", refreshing). If the slot
  // has changed since, the same state gives "loading", so the old account is not shown as the new
  // one's.
  switch (s.status) {
    case AccountState::Status::loading:
      // A reload keeps the content; a first load, or the content of another
      // slot, shows the indicator.
      if (!s.value || view_ == kLoading || shownSlot_ != deps_->settings->activeSlotId().get()) {
        setView(kLoading, false);
      } else {
        setView(view_, true);
      }
      return;
    case AccountState::Status::failed:
      // `shownSlot_` moves only when an answer arrives, never on loading. That is how repeated
      // loading states after a slot change are still recognised as another slot's.
      shownSlot_ = deps_->settings->activeSlotId().get();
      setView(kFailed, false);
      return;
    case AccountState::Status::ready:
      // A computation overtaken by a slot change publishes nothing: a value
      // is the active slot's.
      shownSlot_ = deps_->settings->activeSlotId().get();
      // Cleared first, so a ready state that carries no account ends in the "noAccount" view and
      // not with the previous account.
      account_.reset();
      if (s.value) account_ = *s.value;
      // Sent before the view changes, so a page that switches to the account view already finds
      // the new data.
      emit accountChanged();
      setView(account_ ? kAccount : kNoAccount, false);
      readStoredPassword();
      return;
  }
}

void PremiumViewModel::onSlotChanged() {
  // The account holder follows the slot by itself and may have started
  // before this: whatever it shows now belongs to the previous slot.
  if (deps_->accounts->activeAccount().state().status == AccountState::Status::loading) setView(kLoading, false);
  // Makes a read in flight stale: if it was number 5, the counter is now 6 and its callback
  // returns without storing the previous slot's password.
  ++passwordReads_;
  if (!storedPassword_.isEmpty()) {
    storedPassword_.clear();
    emit storedPasswordChanged();
  }
}

void PremiumViewModel::setView(const QString& view, bool refreshing) {
  if (view != view_ || refreshing != refreshing_) {
    view_ = view;
    refreshing_ = refreshing;
    emit viewChanged();
  }
  // Both content views keep this device's record loaded (which registers
  // a device the service does not know yet).
  watchDevice(view_ == kNoAccount || view_ == kAccount);
}

void PremiumViewModel::watchDevice(bool on) {
  // `setView` calls this on every state, so an unchanged wish must not subscribe again.
  if (on == deviceWatched_) return;
  deviceWatched_ = on;
  if (!on) {
    // Drops the subscription but keeps `deviceId_`, so the last known id survives a spell of
    // loading.
    deviceWatch_.reset();
    return;
  }
  auto& cell = deps_->accounts->deviceStatus();
  deviceWatch_ = cell.watch([this](const DeviceState& s) { onDeviceState(s); });
  // As with the account, the current state is applied by hand right after subscribing.
  onDeviceState(cell.state());
}

void PremiumViewModel::onDeviceState(const DeviceState& s) {
  if (s.status == DeviceState::Status::loading) return;  // the line stays while it reloads
  std::optional<qint64> id;
  // A failed load or an empty record leaves `id` without a value, which clears the id shown
  // before.
  if (s.isReady() && s.value && *s.value) id = (*s.value)->deviceId;
  if (id == deviceId_) return;
  deviceId_ = id;
  emit deviceChanged();
}

void PremiumViewModel::readStoredPassword() {
  const std::uint64_t read = ++passwordReads_;
  // With `this` as context the callback is dropped once the model is destroyed. A missing password
  // is stored as an empty string.
  QCoro::connect(session_->storedPassword(), this, [this, read](const std::optional<std::string>& password) {
    if (read != passwordReads_) return;  // a newer read is on its way
    const QString text = QString::fromStdString(password.value_or(std::string()));
    if (text == storedPassword_) return;
    storedPassword_ = text;
    emit storedPasswordChanged();
  });
}

void PremiumViewModel::askIsTv() {
  if (tvAsked_) return;
  // Set before the question goes out, so attaching again while it is pending does not ask twice.
  tvAsked_ = true;
  QCoro::connect(askIsTvOf(&deps_->settings->core()), this, [this](bool tv) {
    // The flag starts from no and can only turn to yes, so a negative answer needs no signal.
    if (!tv || tv_) return;
    tv_ = true;
    emit tvChanged();
  });
}

QString PremiumViewModel::login() const { return account_ ? loginOfEmail(account_->email) : QString(); }

QString PremiumViewModel::contactEmail() const {
  return account_ && account_->contactEmail ? *account_->contactEmail : QString();
}

QVariantList PremiumViewModel::devices() const {
  QVariantList list;
  if (!account_) return list;
  for (const BillingAccountDevice& d : account_->devices) {
    QVariantMap row;
    // The id the page hands back to `renameDevice` and `deleteDevice`, which look the device up
    // again by it.
    row.insert(QStringLiteral("deviceId"), d.deviceId);
    // A device without a name goes by its address (an empty name stays).
    row.insert(QStringLiteral("title"), d.name ? *d.name : d.ip);
    row.insert(QStringLiteral("ip"), d.ip);
    row.insert(QStringLiteral("current"), d.isCurrent);
    row.insert(QStringLiteral("blocked"), d.status == QLatin1String("blocked"));
    list << row;
  }
  return list;
}

bool PremiumViewModel::offers(const QString& action) const {
  static const QStringList kOffered{QStringLiteral("login"),         QStringLiteral("loginQr"),
                                    QStringLiteral("setEmail"),      QStringLiteral("emailCredentials"),
                                    QStringLiteral("copy"),          QStringLiteral("createAccount"),
                                    QStringLiteral("linkByCode"),    QStringLiteral("qrSignIn"),
                                    QStringLiteral("addDeviceQr"),   QStringLiteral("renameDevice"),
                                    QStringLiteral("deleteDevice"),  QStringLiteral("logout"),
                                    QStringLiteral("deleteAccount"), QStringLiteral("openCabinet")};
  // The match is exact and case-sensitive; an unlisted name is not offered.
  return kOffered.contains(action);
}

// ---- Flow frame ----

void PremiumViewModel::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit busyChanged();
}

void PremiumViewModel::setErrorText(const QString& text) {
  if (text == errorText_) return;
  errorText_ = text;
  emit errorTextChanged();
}

void PremiumViewModel::beginFlow() {
  // Clearing the error here means a line shown during the flow belongs to this attempt and not to
  // an earlier one.
  setBusy(true);
  setErrorText(QString());
}

QCoro::Task<void> PremiumViewModel::accountRequest(std::function<QCoro::Task<void>()> request) {
  // `request` is taken by value and so lives in this frame. The lambda inside is itself a
  // coroutine and reads its captures from the closure, which therefore has to exist until the
  // request completes.
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<PremiumUi> ui = ui_;
  beginFlow();
  std::exception_ptr error;
  try {
    co_await request();
  } catch (...) {
    error = std::current_exception();
  }
  // With the model gone there is no state left to restore, and the error is dropped.
  if (!self) co_return;
  if (error && ui) setErrorText(accountErrorText(error, ui->texts()).value_or(QString()));
  setBusy(false);
}

void PremiumViewModel::start(QCoro::Task<void> task, const char* what) {
  // QCoro tasks start eagerly, so the flow has already run to its first suspension. One that
  // finished at once is still balanced: the count goes up here and `counted` takes it down again.
  ++flows_;
  deps_->settings->core().runDetached(counted(std::move(task)), what);
}

QCoro::Task<void> PremiumViewModel::counted(QCoro::Task<void> task) {
  QPointer<PremiumViewModel> self(this);
  std::exception_ptr error;
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
  // Taken down on success and on failure alike, before the rethrow that passes the error on to the
  // detached runner.
  if (self) --self->flows_;
  if (error) std::rethrow_exception(error);
}

void PremiumViewModel::refresh() { session_->reload(); }

void PremiumViewModel::promptLink() {
  if (!busy_) start(promptLinkFlow(), "account sign-in");
}
void PremiumViewModel::loginAsOther() {
  if (!busy_) start(loginAsOtherFlow(), "account sign-in");
}
void PremiumViewModel::showLoginQr() {
  if (!busy_) start(showLoginQrFlow(), "sign-in QR code");
}
void PremiumViewModel::setEmail() {
  if (!busy_) start(setEmailFlow(), "contact e-mail");
}
void PremiumViewModel::emailCredentials() {
  if (!busy_) start(emailCredentialsFlow(), "credentials by e-mail");
}

void PremiumViewModel::copy(const QString& text) {
  // Without a UI there is neither a clipboard nor a snack bar to use.
  if (!ui_) return;
  ui_->copyText(text);
  ui_->showSnackBar(ui_->texts().premiumCopied());
}

// ---- Sign-in ----

QCoro::Task<void> PremiumViewModel::promptLinkFlow() {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  const std::optional<QString> choice = co_await ui->chooseSignIn();
  if (!self || !choice) co_return;
  // The chosen flow is awaited inside this one and not started anew, so both count as a single
  // flow. An answer other than these two ends it.
  if (*choice == QLatin1String("login")) {
    co_await loginAsOtherFlow();
  } else if (*choice == QLatin1String("code")) {
    co_await linkByCodeFlow();
  }
}

QCoro::Task<void> PremiumViewModel::loginAsOtherFlow() {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  // The form refers to the UI and sits in this frame; `ui` is declared first and so outlives it.
  LoginForm form(*ui);
  const bool submitted = co_await ui->promptLogin(&form, tv_);
  if (!self || !submitted || !form.result()) co_return;
  const LoginQr input = *form.result();
  beginFlow();
  std::shared_ptr<AccountSession> session = session_;
  std::exception_ptr error;
  try {
    const SignInOutcome outcome = co_await session->signIn(input.login, input.password);
    if (outcome.alreadyAdded) {
      // Another slot already holds this account: it is now the active one,
      // and the service was not asked.
      if (self) {
        setBusy(false);
        ui->showSnackBar(ui->texts().premiumAccountAlreadyAdded());
      }
      // Returns past the common ending, which is why busy was cleared just above.
      co_return;
    }
    if (self) ui->showSnackBar(ui->texts().premiumLoggedIn(outcome.email));
  } catch (...) {
    error = std::current_exception();
  }
  // Busy stays on while the failure dialog is open and is cleared after it closes.
  if (error && self) co_await showLoginFailure(error);
  if (self) setBusy(false);
}

QCoro::Task<void> PremiumViewModel::showLoginFailure(std::exception_ptr error) {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  // The bound-device case offers recovery in place of the plain error. Unlike `showLinkFailure`,
  // the other errors go to a dialog and not to the error line.
  if (isBoundToOtherAccount(error)) {
    const bool recover = co_await ui->showBoundDevice(ui->texts().premiumBoundDeviceBody(errorTextForm(error)));
    if (self && recover) co_await recoverBoundAccount();
    co_return;
  }
  co_await ui->showLoginError(errorTextForm(error));
}

QCoro::Task<void> PremiumViewModel::recoverBoundAccount() {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  std::function<QCoro::Task<void>()> request = [&]() -> QCoro::Task<void> {
    const RecoverBoundResult r = co_await session->recoverBound();
    if (!self) co_return;
    const AppLocalizations& texts = ui->texts();
    const QString masked = r.emailMasked.value_or(QString());
    QString message;
    // The cases are tested in order: no address on the account, a message sent, and last an
    // address that could not be written to. The masked address appears in the last two.
    if (!r.hasEmail) {
      message = texts.premiumRecoverNoEmail();
    } else if (r.emailSent) {
      message = texts.premiumRecoverEmailSent(masked);
    } else {
      message = texts.premiumRecoverEmailUnavailable(masked);
    }
    // Awaited inside the request, so the screen stays busy until the notice is closed.
    co_await ui->showNotice(texts.premiumRecoverTitle(), message);
  };
  co_await accountRequest(std::move(request));
}

QCoro::Task<void> PremiumViewModel::applyLogin(AppLoginResult result) {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<AccountSession> session = session_;
  std::shared_ptr<PremiumUi> ui = ui_;
  std::exception_ptr error;
  // Records whether this flow turned busy on, so the ending does not clear a flag it never set.
  bool framed = false;
  // Framed only once the account is new here; a screen gone by then stores
  // nothing.
  std::function<bool()> proceed = [&] {
    if (!self) return false;
    beginFlow();
    framed = true;
    return true;
  };
  try {
    const SignInOutcome outcome = co_await session->adoptSignIn(std::move(result), std::move(proceed));
    if (outcome.alreadyAdded) {
      if (self && ui) ui->showSnackBar(ui->texts().premiumAccountAlreadyAdded());
      co_return;
    }
    // A sign-in that was never let through announces nothing.
    if (!framed) co_return;
    if (self && ui) ui->showSnackBar(ui->texts().premiumLoggedIn(outcome.email));
  } catch (...) {
    error = std::current_exception();
  }
  if (error && self && ui) co_await ui->showLoginError(errorTextForm(error));
  if (self && framed) setBusy(false);
}

// ---- Sign-in QR code and credentials ----

QCoro::Task<void> PremiumViewModel::showLoginQrFlow() {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  // Read before the first await, so the code names the account that was shown when the user asked
  // for it.
  const QString loginName = login();
  std::shared_ptr<AccountSession> session = session_;
  const std::optional<std::string> stored = co_await session->storedPassword();
  QString password = QString::fromStdString(stored.value_or(std::string()));
  if (!self) co_return;
  if (password.isEmpty()) {
    const std::optional<QString> answer = co_await ui->promptQrPassword();
    if (!self) co_return;
    // Dismissing, choosing the login alone and typing only spaces all come to an empty text here,
    // and the code then carries no password.
    const QString chosen = answer.value_or(QString()).trimmed();
    if (!chosen.isEmpty()) {
      beginFlow();
      std::exception_ptr error;
      try {
        co_await session->setPassword(chosen);
        if (self) ui->showSnackBar(ui->texts().premiumQrPasswordSaved());
        // Assigned only after the service took the password. When that fails, the error line is
        // set and the code is still shown, with the login alone.
        password = chosen;
      } catch (...) {
        error = std::current_exception();
      }
      if (!self) co_return;
      if (error) setErrorText(accountErrorText(error, ui->texts()).value_or(QString()));
      setBusy(false);
      // The stored password may have just changed, so the value shown on the screen is read again.
      readStoredPassword();
    }
  }
  const AppLocalizations& texts = ui->texts();
  const QString hint = password.isEmpty() ? texts.premiumQrLoginOnlyHint() : texts.premiumScanQrHint();
  co_await ui->showQr(buildLoginQrPayload(loginName, password), hint, texts.premiumLoginOnOtherDevice());
  // Goes through the session held here, so it needs no `self` check even if the screen closed with
  // the dialog.
  session->reload();
}

QCoro::Task<void> PremiumViewModel::setEmailFlow() {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  const std::optional<QString> typed = co_await ui->promptText(ui->texts().premiumEmailLabel(), true);
  if (!self || !typed) co_return;
  const QString email = typed->trimmed();
  // A blank address ends the flow without a request and leaves the current error line alone.
  if (email.isEmpty()) co_return;
  std::shared_ptr<AccountSession> session = session_;
  std::function<QCoro::Task<void>()> request = [&]() -> QCoro::Task<void> {
    // The trimmed address is what is sent and what the message repeats.
    co_await session->setContactEmail(email);
    if (self) ui->showSnackBar(ui->texts().premiumConfirmEmailSent(email));
  };
  co_await accountRequest(std::move(request));
}

QCoro::Task<void> PremiumViewModel::emailCredentialsFlow() {
  QPointer<PremiumViewModel> self(this);
  std::shared_ptr<PremiumUi> ui = ui_;
  if (!ui) co_return;
  // There is no question to ask, so busy starts straight away.
  beginFlow();
  std::shared_ptr<AccountSession> session = session_;
  std::exception_ptr error;
  try {
    const bool sent = co_await session->emailCredentials();
    // A false answer is not an exception: the request went through but the message was not sent,
    // and that gets its own snack bar while the error line stays empty.
    if (self) ui->showSnackBar(sent ? ui->texts().premiumCredsSent() : ui->texts().premiumCredsSendFailed());
  } catch (...) {
    error = std::current_exception();
  }
  if (!self) co_return;
  if (error) {
    const std::optional<int> status = serviceStatus(error);
    // An error without a service status compares unequal to 400 and takes the general wording.
    if (status == 400) {
      // The service has no address to write to.
      setErrorText(ui->texts().premiumSetEmailFirst());
    } else {
      setErrorText(accountErrorText(error, ui->texts()).value_or(QString()));
    }
  }
  setBusy(false);
}

}  // namespace ql
