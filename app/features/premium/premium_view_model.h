#pragma once

#include "app/core/network/account_link_records.h"
#include "app/core/network/billing_records.h"
#include "app/core/state/async_value.h"
#include "app/core/state/observable.h"
#include "app/features/premium/qr_link_screen.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ql {

class AccountServices;
class AccountSession;
class PremiumUi;
class SettingsServices;

// What the account screen works with; everything here outlives the screen,
// so a flow that already talks to the service finishes its stores after the
// screen has gone.
struct PremiumScreenDeps {
  SettingsServices* settings = nullptr;  // slots, the account's password and tokens
  AccountServices* accounts = nullptr;   // the active account and this device
  // Fetches the device's configuration after a sign-in and re-applies a
  // running tunnel (VpnController::refreshConfigAfterLogin).
  std::function<QCoro::Task<void>()> refreshConfigAfterLogin;
  // Marks the active slot's file server as having joined an account.
  std::function<QCoro::Task<void>()> markAccountJoin;
};

// The account screen ("/premium"): the active slot's account, or the ways
// to get one. It follows the active account and this device's record, and
// presents the screen's flows: sign-in, account creation, link by code, QR
// sign-in and device connection, the sign-in QR code, the contact e-mail,
// credentials by e-mail, devices, sign-out, account deletion, the personal
// cabinet. Their requests and stores are `AccountSession`'s
// (app/core/accounts); this model asks, frames and shows. One flow at a
// time: each sets `busy` and clears the error line before its first
// request, and every action but copying is disabled while busy. A flow that
// outlives the screen finishes its stores but shows nothing more.
class PremiumViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // "loading", "failed", "noAccount" or "account".
  Q_PROPERTY(QString view READ view NOTIFY viewChanged)
  // A reload that keeps showing the previous content.
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY viewChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
  Q_PROPERTY(bool tv READ tv NOTIFY tvChanged)
  // This device's number at the service; -1 while unknown.
  Q_PROPERTY(qint64 deviceId READ deviceId NOTIFY deviceChanged)
  // The account's credentials.
  Q_PROPERTY(QString login READ login NOTIFY accountChanged)
  Q_PROPERTY(QString contactEmail READ contactEmail NOTIFY accountChanged)
  Q_PROPERTY(bool hasContact READ hasContact NOTIFY accountChanged)
  Q_PROPERTY(bool accountHasPassword READ accountHasPassword NOTIFY accountChanged)
  // The account password kept for the active slot; empty when none.
  Q_PROPERTY(QString storedPassword READ storedPassword NOTIFY storedPasswordChanged)
  // One map per device in the account's order: deviceId, title (the name,
  // else the address), ip, current, blocked.
  Q_PROPERTY(QVariantList devices READ devices NOTIFY accountChanged)

 public:
  explicit PremiumViewModel(PremiumScreenDeps deps, QObject* parent = nullptr);
  ~PremiumViewModel() override;

  // The dialogs, snack bar and clipboard the flows use; `attach` makes the
  // product's over the page unless one was set.
  void setUi(std::shared_ptr<PremiumUi> ui);
  // The page shows this model: dialogs open over it.
  Q_INVOKABLE void attach(QQuickItem* page);

  QString view() const { return view_; }
  bool refreshing() const { return refreshing_; }
  bool busy() const { return busy_; }
  QString errorText() const { return errorText_; }
  bool tv() const { return tv_; }
  qint64 deviceId() const { return deviceId_.value_or(-1); }
  QString login() const;
  QString contactEmail() const;
  bool hasContact() const { return !contactEmail().isEmpty(); }
  bool accountHasPassword() const { return account_ && account_->hasPassword; }
  QString storedPassword() const { return storedPassword_; }
  QVariantList devices() const;
  const std::optional<BillingAccount>& account() const { return account_; }

  // The actions this screen offers now (the others are shown disabled).
  Q_INVOKABLE bool offers(const QString& action) const;

  // Reloads the account and this device's record; the content stays shown.
  Q_INVOKABLE void refresh();
  // The sign-in chooser, then the chosen way.
  Q_INVOKABLE void promptLink();
  Q_INVOKABLE void loginAsOther();
  Q_INVOKABLE void showLoginQr();
  Q_INVOKABLE void setEmail();
  Q_INVOKABLE void emailCredentials();
  Q_INVOKABLE void copy(const QString& text);
  Q_INVOKABLE void createAccount();
  Q_INVOKABLE void linkByCode();
  // The QR link screen: "signIn" (no account here) or "addDevice".
  Q_INVOKABLE void openQrLink(const QString& mode);
  // A device of the account by its number: rename it, or delete it (this
  // machine's own device also signs this machine out).
  Q_INVOKABLE void renameDevice(qint64 deviceId);
  Q_INVOKABLE void deleteDevice(qint64 deviceId);
  Q_INVOKABLE void logout();
  Q_INVOKABLE void deleteAccount();
  Q_INVOKABLE void openCabinet();

  // The flows themselves, for callers that wait for their end.
  QCoro::Task<void> promptLinkFlow();
  QCoro::Task<void> loginAsOtherFlow();
  // Applies a sign-in made elsewhere (the QR sign-in screen); no password
  // is stored.
  QCoro::Task<void> applyLogin(AppLoginResult result);
  QCoro::Task<void> showLoginQrFlow();
  QCoro::Task<void> setEmailFlow();
  QCoro::Task<void> emailCredentialsFlow();
  QCoro::Task<void> createAccountFlow();
  QCoro::Task<void> linkByCodeFlow();
  QCoro::Task<void> qrLinkFlow(QrLinkMode mode);
  QCoro::Task<void> renameDeviceFlow(BillingAccountDevice device);
  QCoro::Task<void> deleteDeviceFlow(BillingAccountDevice device);
  QCoro::Task<void> deleteCurrentDeviceFlow(BillingAccountDevice device);
  QCoro::Task<void> logoutFlow();
  QCoro::Task<void> deleteAccountFlow();
  QCoro::Task<void> openCabinetFlow();

  // Flows started and not ended yet (tests wait for none).
  int flowsRunning() const { return flows_; }

 signals:
  void viewChanged();
  void busyChanged();
  void errorTextChanged();
  void tvChanged();
  void deviceChanged();
  void accountChanged();
  void storedPasswordChanged();

 private:
  using AccountState = AsyncValue<std::optional<BillingAccount>>;
  using DeviceState = AsyncValue<std::optional<BillingDevice>>;

  void onAccountState(const AccountState& state);
  void onDeviceState(const DeviceState& state);
  void onSlotChanged();
  void setView(const QString& view, bool refreshing);
  void watchDevice(bool on);
  void readStoredPassword();
  void askIsTv();
  void setBusy(bool busy);
  void setErrorText(const QString& text);
  void beginFlow();  // busy on, error line cleared
  // One request of a flow: busy with a cleared error line while it runs,
  // then the failure's text on the error line; busy goes off at the end
  // (nothing once the screen is gone).
  QCoro::Task<void> accountRequest(std::function<QCoro::Task<void>()> request);
  void start(QCoro::Task<void> task, const char* what);
  QCoro::Task<void> counted(QCoro::Task<void> task);
  QCoro::Task<void> recoverBoundAccount();
  QCoro::Task<void> showLoginFailure(std::exception_ptr error);
  // The error line of a failed creation or link: the bound-device dialog
  // for a device of another account, `text` for HTTP `status`, else the
  // failure's own words.
  QCoro::Task<void> showLinkFailure(std::exception_ptr error, int status, QString text);
  std::optional<BillingAccountDevice> deviceById(qint64 deviceId) const;

  std::shared_ptr<const PremiumScreenDeps> deps_;
  // The flows' requests and stores; shared with the flows, which may
  // outlive the screen.
  std::shared_ptr<AccountSession> session_;
  std::shared_ptr<PremiumUi> ui_;

  QString view_ = QStringLiteral("loading");
  bool refreshing_ = false;
  // The slot whose account the content shows.
  std::string shownSlot_;
  bool busy_ = false;
  QString errorText_;
  bool tv_ = false;
  bool tvAsked_ = false;
  std::optional<BillingAccount> account_;
  std::optional<qint64> deviceId_;
  QString storedPassword_;
  bool deviceWatched_ = false;
  std::uint64_t passwordReads_ = 0;
  int flows_ = 0;

  Subscription accountWatch_;
  Subscription deviceWatch_;
  Subscription slotWatch_;
};

}  // namespace ql
