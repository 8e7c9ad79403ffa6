/*
 * Joins the file-server settings page to the controller of the active slot. The server getters
 * read that controller's state on each call, and its changes come back as `stateChanged`. User
 * name, password and port are edited in separate fields, which `fillFields` loads from the
 * configuration unless `fieldsTouched_` says the user has changed them. Actions run as detached
 * coroutines; those that use the model again after a wait hold a QPointer to it and check that
 * first.
 */
#include "app/features/file_server/file_server_content_model.h"

#include "app/core/accounts/account_session.h"
#include "app/core/accounts/account_slots.h"
#include "app/core/fileindex/folder_root_conflict.h"
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/network/relay_hosts.h"
#include "app/core/providers/account_services.h"
#include "app/core/providers/core_services.h"
#include "app/core/providers/settings_services.h"
#include "app/core/slot/crypto_random.h"
#include "app/features/file_server/relay_picker_model.h"
#include "app/features/file_server/server_access_rules.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/device_rename/rename_device.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QUrlQuery>

#include <exception>

namespace ql {

void shareTextByMail(const QString& text, const QString& subject) {
  QUrl mail(QStringLiteral("mailto:"));
  QUrlQuery query;
  // QUrlQuery expects values already percent-encoded. "a&b" goes in as "a%26b", so the ampersand
  // doesn't begin a new query item. The encoded bytes are plain ASCII, so `fromLatin1` loses
  // nothing.
  query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(subject)));
  query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
  mail.setQuery(query);
  QDesktopServices::openUrl(mail);
}

FileServerContentModel::FileServerContentModel(FileServerControllers& fileServers, SettingsServices& settings,
                                               AccountServices& accounts, QObject* parent)
    : FileServerContentModel(fileServers, settings, accounts, Options{}, parent) {}

FileServerContentModel::FileServerContentModel(FileServerControllers& fileServers, SettingsServices& settings,
                                               AccountServices& accounts, Options options, QObject* parent)
    : QObject(parent),
      fileServers_(fileServers),
      settings_(settings),
      accounts_(accounts),
      options_(std::move(options)) {
  // A source given by the caller is only pointed to and must outlive the model; the fallback is
  // owned by `ownRandom_`.
  if (!options_.random) {
    ownRandom_ = std::make_unique<CryptoRandom>();
    options_.random = ownRandom_.get();
  }
  // The hooks capture the services and not `this`, because `renameFlow` shares ownership of the
  // session and can keep it alive after the model is gone.
  AccountServices* accountsPtr = &accounts_;
  SettingsServices* settingsPtr = &settings_;
  AccountSessionHooks hooks;
  hooks.accountChanged = [accountsPtr] { accountsPtr->invalidateActiveAccount(); };
  session_ = std::make_shared<AccountSession>(
      settings_.settingsStore(),
      [settingsPtr]() -> BillingApiService& { return settingsPtr->core().billingApiService(); }, std::move(hooks));
  relayPicker_ = new RelayPickerModel(
      fileServers_, settings_.core().billingApiService(),
      [settingsPtr] { return AccountSlots(settingsPtr->settingsStore()).getOrCreateClientId(); }, this);
  screen_.adopt(*relayPicker_->screen());

  subs_.push_back(fileServers_.activeState().subscribe([this](const auto&, const auto&) { emit stateChanged(); }));
  subs_.push_back(settings_.activeSlotId().subscribe([this](const auto&, const auto&) {
    // Edits begun for the previous slot are dropped. The flag has to be cleared first, or
    // `fillFields` would return and leave the old slot's values in the fields.
    fieldsTouched_ = false;
    fillFields();
  }));
  subs_.push_back(
      settings_.remoteAccessAutoStart().watch([this](const auto&, const auto&) { emit switchesChanged(); }));
  subs_.push_back(settings_.remoteFloatingButton().watch([this](const auto&, const auto&) { emit switchesChanged(); }));
  followAccount();
  fillFields();
  // The password comes from the secure store; the field takes it once it is
  // there, unless the user typed meanwhile.
  QCoro::connect(control().loadSecrets(), this, [this] { fillFields(); });
}

// Defined here because the header only forward-declares `RandomSource`, and `ownRandom_` needs the
// complete type to delete it.
FileServerContentModel::~FileServerContentModel() = default;

// Looked up anew on each call, so two calls with a wait between them can give different slots. A
// coroutine that must stay with one slot keeps the reference it got first.
FileServerControl& FileServerContentModel::control() const { return fileServers_.active(); }

QObject* FileServerContentModel::relayPicker() const { return relayPicker_; }

void FileServerContentModel::fillFields() {
  // Reloads come from several places, such as the secrets arriving late; none of them may
  // overwrite what the user is typing.
  if (fieldsTouched_) return;
  const FileServerConfig& c = control().state().config;
  usernameField_ = QString::fromStdString(c.username);
  passwordField_ = QString::fromStdString(c.password);
  portField_ = QString::number(c.port);
  emit fieldsChanged();
}

void FileServerContentModel::followAccount() {
  // The account is applied to the file server before `accountChanged` is emitted. A result without
  // a value that isn't ready yet leaves `device_` alone, so the device name doesn't vanish during
  // a reload.
  auto apply = [this](const AsyncValue<std::optional<BillingAccount>>& account) {
    control().syncFileServerFromAccount(account);
    if (account.value)
      device_ = currentAccountDevice(*account.value);
    else if (account.isReady())
      device_.reset();
    emit accountChanged();
  };
  subs_.push_back(accounts_.activeAccount().watch(apply));
  const AsyncValue<std::optional<BillingAccount>>& now = accounts_.activeAccount().state();
  // An account that is already known is applied here and needn't wait for the next change.
  if (now.isReady()) apply(now);
}

// ---- What the block shows ----

bool FileServerContentModel::running() const { return control().state().running; }
int FileServerContentModel::boundPort() const { return control().state().boundPort; }
bool FileServerContentModel::accessSwitchEnabled() const {
  const FileServerState& s = control().state();
  // A running server can be switched off whatever its configuration. Starting one takes both a
  // shared folder and a password.
  return s.running || (!s.config.rootPath.empty() && !s.config.password.empty());
}
bool FileServerContentModel::remoteEnabled() const { return control().state().config.remoteEnabled; }
QString FileServerContentModel::rootPath() const { return QString::fromStdString(control().state().config.rootPath); }
QString FileServerContentModel::error() const {
  return QString::fromStdString(control().state().error.value_or(std::string()));
}
QStringList FileServerContentModel::lanUrls() const {
  QStringList out;
  for (const std::string& u : control().state().lanUrls) out << QString::fromStdString(u);
  return out;
}
QStringList FileServerContentModel::otherLanUrls() const {
  QStringList all = lanUrls();
  // `removeFirst` must not be called on an empty list.
  if (!all.isEmpty()) all.removeFirst();
  return all;
}
QString FileServerContentModel::remoteUrl() const {
  const FileServerState& s = control().state();
  // With remote access off the address is withheld, whatever the state would give.
  return s.config.remoteEnabled ? QString::fromStdString(s.remoteUrl()) : QString();
}
QString FileServerContentModel::relayUnreachableHost() const {
  const std::optional<std::string>& host = control().state().relayUnreachableHost;
  return host ? migrateRelayHost(QString::fromStdString(*host)) : QString();
}
QString FileServerContentModel::relayHost() const {
  std::string host = control().preferredRelayHost();
  // The host from the state is a fallback, used when no preferred one is set.
  if (host.empty()) host = control().state().remoteRelayHost;
  return migrateRelayHost(QString::fromStdString(host));
}
QString FileServerContentModel::username() const { return QString::fromStdString(control().state().config.username); }
QString FileServerContentModel::password() const { return QString::fromStdString(control().state().config.password); }
int FileServerContentModel::autoOffChoice() const {
  return autoOffChoiceOf(control().state().config.remoteAutoOffMinutes);
}
QVariantList FileServerContentModel::autoOffChoices() const {
  QVariantList out;
  for (int m : kAutoOffChoices) out << m;
  return out;
}
// The position is counted in the same array that `autoOffChoices` lists, so it fits a selector
// built from that list. A choice not found there gives 0, the first entry.
int FileServerContentModel::autoOffIndex() const {
  const int choice = autoOffChoice();
  for (std::size_t i = 0; i < kAutoOffChoices.size(); ++i) {
    if (kAutoOffChoices[i] == choice) return static_cast<int>(i);
  }
  return 0;
}
bool FileServerContentModel::remoteAutoStart() const { return settings_.remoteAccessAutoStart().value(); }
bool FileServerContentModel::floatingButton() const { return settings_.remoteFloatingButton().value(); }
QString FileServerContentModel::deviceName() const {
  // No device, a device without a name and a name of blanks all end as the placeholder text; "
  // Desk " shows as "Desk".
  const QString name = device_ ? device_->name.value_or(QString()).trimmed() : QString();
  return name.isEmpty() ? screen_.texts().fsDeviceNoName() : name;
}

void FileServerContentModel::setUsernameField(const QString& text) {
  // The early return matters beyond saving a signal: when the page writes back the value
  // `fillFields` has just set, it must not count as typing. The password and port setters rely on
  // the same check.
  if (text == usernameField_) return;
  usernameField_ = text;
  fieldsTouched_ = true;
  emit fieldsChanged();
}
void FileServerContentModel::setPasswordField(const QString& text) {
  if (text == passwordField_) return;
  passwordField_ = text;
  fieldsTouched_ = true;
  emit fieldsChanged();
}
void FileServerContentModel::setPortField(const QString& text) {
  if (text == portField_) return;
  portField_ = text;
  fieldsTouched_ = true;
  emit fieldsChanged();
}
// Doesn't mark the fields as touched, since showing or hiding the password changes no value to be
// saved.
void FileServerContentModel::setPasswordHidden(bool hidden) {
  if (hidden == passwordHidden_) return;
  passwordHidden_ = hidden;
  emit fieldsChanged();
}

// ---- Actions ----

void FileServerContentModel::attach(QQuickItem* page) {
  // Each attach replaces the page the dialogs open over, while the start-up below runs once per
  // model.
  page_ = page;
  if (started_) return;
  started_ = true;
  settings_.core().runDetached(startUp(), "FileServerContent.startUp");
}

QCoro::Task<void> FileServerContentModel::startUp() {
  // The controllers and the service client outlive the block.
  FileServerControl& c = control();
  BillingApiService& billing = settings_.core().billingApiService();
  co_await c.ensureDefaultRoot();
  co_await c.syncShares();
  try {
    const QList<FsRelay> relays = co_await billing.getFsRelays();
    // An empty answer is treated like a failed request: the relay list already stored is kept. An
    // exception from the two steps before this is not caught here and skips the relay request.
    if (!relays.isEmpty()) {
      std::vector<FsRelay> list(relays.begin(), relays.end());
      co_await c.setFsRelays(std::move(list));
    }
  } catch (const std::exception&) {
    // The stored relay list stays.
  }
}

void FileServerContentModel::toggleAccess() {
  settings_.core().runDetached(control().toggle(), "FileServerContent.toggle");
}

void FileServerContentModel::setRemote(bool on) {
  settings_.core().runDetached(control().setRemoteEnabled(on, true), "FileServerContent.setRemoteEnabled");
}

void FileServerContentModel::setRemoteAutoStart(bool on) {
  settings_.core().runDetached(settings_.remoteAccessAutoStart().set(on), "FileServerContent.remoteAutoStart");
}

void FileServerContentModel::toggleFloatingButton() {
  settings_.core().runDetached(settings_.remoteFloatingButton().toggle(), "FileServerContent.floatingButton");
}

void FileServerContentModel::chooseAutoOff(int minutes) {
  settings_.core().runDetached(control().setRemoteAutoOffMinutes(minutes), "FileServerContent.autoOff");
}

// Only fills the field; nothing is stored until `saveCredentials`. The password is shown so the
// user can read it, and the touched flag keeps a later `fillFields` from replacing it.
void FileServerContentModel::generatePassword() {
  passwordField_ = QString::fromStdString(generateServerPassword(*options_.random));
  passwordHidden_ = false;
  fieldsTouched_ = true;
  emit fieldsChanged();
}

void FileServerContentModel::saveCredentials() {
  // The texts are passed by value, so typing during the save doesn't change what is being saved.
  settings_.core().runDetached(saveFlow(usernameField_, passwordField_, portField_), "FileServerContent.save");
}

QCoro::Task<void> FileServerContentModel::saveFlow(QString username, QString password, QString portText) {
  // Until `self` is checked, the code after a wait uses only locals and parameters, as the model
  // may be destroyed meanwhile.
  QPointer<FileServerContentModel> self(this);
  const QString user = username.trimmed();
  // Spaces around a password belong to it; only the user name is trimmed.
  if (user.isEmpty() || password.isEmpty()) {
    screen_.sayKey(QStringLiteral("fsCredsRequired"));
    finish();
    co_return;
  }
  const std::optional<int> port = portFromText(portText);
  // Taken before the account request: if the active slot changes during it, the credentials still
  // go to the slot they were entered for.
  FileServerControl& c = control();
  SettingsServices& settings = settings_;
  AccountServices& accounts = accounts_;
  // The account's devices share one file-server password, so a signed-in
  // slot tells the account; a slot without an account keeps it to itself.
  const AsyncValue<std::optional<BillingAccount>>& account = accounts.activeAccount().state();
  // Two levels of optional: the outer one says whether a result is there at all, the inner one
  // whether that result holds an account.
  const bool signedIn = account.value && account.value->has_value();
  if (signedIn) {
    try {
      const QString clientId = QString::fromStdString(AccountSlots(settings.settingsStore()).getOrCreateClientId());
      co_await settings.core().billingApiService().updateFsSettings(clientId, password);
      accounts.invalidateActiveAccount();
    } catch (const std::exception&) {
      // Saved here all the same; the account learns it at the next save.
    }
  }
  co_await c.setCredentials(user.toStdString(), password.toStdString());
  // Text that gives no port leaves the stored one unchanged, and `fillFields` below then puts that
  // one back in the field.
  if (port) co_await c.setPort(*port);
  if (!self) co_return;
  // The edits are now stored, so the flag is cleared to let `fillFields` show the configuration
  // and follow later changes again.
  fieldsTouched_ = false;
  fillFields();
  screen_.sayKey(QStringLiteral("fsSaved"));
  finish();
}

void FileServerContentModel::pickFolder() { settings_.core().runDetached(pickFlow(), "FileServerContent.pickFolder"); }

QCoro::Task<void> FileServerContentModel::pickFlow() {
  QPointer<FileServerContentModel> self(this);
  // Copied with the controllers reference before the wait, so the picker isn't destroyed with the
  // model while its dialog is open.
  FolderPicker picker = options_.pickFolder;
  FileServerControllers& fileServers = fileServers_;
  if (!picker) co_return;
  const std::optional<QString> path = co_await picker();
  if (!self) co_return;
  // Closing the picker without a choice ends the flow without a message.
  if (!path || path->isEmpty()) {
    finish();
    co_return;
  }
  if (path->startsWith(QStringLiteral("content://"))) {
    screen_.sayKey(QStringLiteral("fsPickNotDirect"));
    finish();
    co_return;
  }
  // The slot active once the user has chosen.
  FileServerControl& c = fileServers.active();
  // Carries the conflict out of the handler, so that one check of `self` covers both outcomes
  // before the screen is used.
  std::optional<std::string> otherRoot;
  try {
    co_await c.setRoot(path->toStdString());
  } catch (const FolderRootConflict& conflict) {
    otherRoot = conflict.otherRoot();
  }
  if (!self) co_return;
  if (otherRoot) screen_.say(screen_.texts().fsFolderTakenByOtherAccount(QString::fromStdString(*otherRoot)));
  finish();
}

void FileServerContentModel::renameDevice() {
  if (!device_) return;
  // The device is copied into the coroutine, because an account update during the dialog can
  // replace or reset `device_`.
  settings_.core().runDetached(renameFlow(*device_), "FileServerContent.renameDevice");
}

QCoro::Task<void> FileServerContentModel::renameFlow(BillingAccountDevice device) {
  QPointer<FileServerContentModel> self(this);
  // A share of its own keeps the session alive through the rename even if the model is destroyed.
  std::shared_ptr<AccountSession> session = session_;
  // Read before the wait, since the texts are reached through the model's own screen.
  const QString label = screen_.texts().fsDeviceNameLabel();
  QString failure;
  bool renamed = false;
  try {
    const std::optional<QString> name = co_await renameDeviceFlow(page_.data(), *session, device, label);
    // No name back means nothing was renamed, so neither message is shown.
    renamed = name.has_value();
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  }
  if (!self) co_return;
  if (renamed) screen_.sayKey(QStringLiteral("fsSaved"));
  if (!failure.isEmpty()) screen_.say(screen_.texts().fsOpFailedGeneric() + QStringLiteral(": ") + failure);
  finish();
}

void FileServerContentModel::openRelayPicker() { relayPicker_->show(); }

void FileServerContentModel::copyText(const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  screen_.sayKey(QStringLiteral("premiumCopied"));
}

QString FileServerContentModel::withCredentials(const QString& address) const {
  // Uses the saved credentials and not the edit fields, so the address matches what the server is
  // configured with, even during an unsaved edit.
  const FileServerConfig& c = control().state().config;
  return addressWithCredentials(address, QString::fromStdString(c.username), QString::fromStdString(c.password));
}

void FileServerContentModel::shareAddress(const QString& address) {
  // An empty `share` function in the options turns sharing off; calling it would throw.
  if (options_.share) options_.share(withCredentials(address), screen_.texts().fsShareSubject());
}

void FileServerContentModel::showQr(const QString& address) {
  // The dialog gets the address twice, with the credentials and without. Nothing needs doing when
  // it closes, hence the empty continuation.
  QCoro::connect(showQrDialog(page_.data(), withCredentials(address), address, screen_.texts().fsConnection()), this,
                 [] {});
}

}  // namespace ql
