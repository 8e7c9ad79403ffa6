/*
 * Gives a QML panel the state of the active file server and turns its buttons into controller
 * calls. The getters read the controller's state anew each time, so stateChanged is enough to make
 * the bindings reread. An action that waits runs as a coroutine joined to this object and reports
 * its end with actionFinished; destructive ones ask through confirm first. Two subscriptions, to
 * the server state and to the account, both lead into kickSyncWhenDue, which uses the shared flag
 * syncDue_ to ask once per start.
 */
#include "app/features/file_server/remote_access_block_model.h"

#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/providers/account_services.h"
#include "app/features/file_server/server_access_rules.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

namespace ql {

RemoteAccessBlockModel::RemoteAccessBlockModel(FileServerControllers& fileServers, AccountServices& accounts,
                                               QObject* parent)
    : RemoteAccessBlockModel(fileServers, accounts, shareTextByMail, parent) {}

RemoteAccessBlockModel::RemoteAccessBlockModel(FileServerControllers& fileServers, AccountServices& accounts,
                                               TextShare share, QObject* parent)
    : QObject(parent), fileServers_(fileServers), accounts_(accounts), share_(std::move(share)) {
  // Runs on each change of the server state, progress of a sync pass included, so kickSyncWhenDue
  // has to be cheap and must not ask for a pass every time.
  subs_.push_back(fileServers_.activeState().subscribe([this](const auto&, const auto&) {
    emit stateChanged();
    kickSyncWhenDue();
  }));
  // The account check, as the settings block runs it: when the account's
  // record changes, never on a redraw.
  subs_.push_back(accounts_.activeAccount().watch([this](const AsyncValue<std::optional<BillingAccount>>& account) {
    // The controller takes in the new account record first; the pass asked for next then works
    // from the same record. This is also the path that serves a server which was running before
    // the account had loaded.
    control().syncFileServerFromAccount(account);
    kickSyncWhenDue();
  }));
  // Covers a server that already runs when the model is made, for which no later change may come.
  // If a callback above has asked already, syncDue_ turns this call into nothing.
  kickSyncWhenDue();
}

RemoteAccessBlockModel::~RemoteAccessBlockModel() = default;

// Looked up on each call and not kept, so getters and new actions follow whichever controller is
// active at that moment.
FileServerControl& RemoteAccessBlockModel::control() const { return fileServers_.active(); }

// Acts on the edge, not the level: syncDue_ stays true as long as all three conditions hold. Ten
// state changes during one run give one request; switching internet access off clears the flag,
// and switching it on again gives a second.
void RemoteAccessBlockModel::kickSyncWhenDue() {
  const FileServerState& s = control().state();
  const bool due = s.running && s.config.remoteEnabled && s.syncEnabled;
  if (!due) {
    syncDue_ = false;
    return;
  }
  // Once each time the server comes to run with both on; while the account
  // still loads, its arrival asks again.
  const AsyncValue<std::optional<BillingAccount>>& account = accounts_.activeAccount().state();
  // The flag is set only once the account is ready, or the request would be lost while it loads.
  // It is set before the kick, so a state change raised from within the kick comes back here and
  // returns at once.
  if (syncDue_ || !account.isReady()) return;
  syncDue_ = true;
  control().kickAccountSync(account);
}

bool RemoteAccessBlockModel::running() const { return control().state().running; }
bool RemoteAccessBlockModel::remoteEnabled() const { return control().state().config.remoteEnabled; }
bool RemoteAccessBlockModel::syncEnabled() const { return control().state().syncEnabled; }
bool RemoteAccessBlockModel::syncing() const { return control().state().syncing; }
QString RemoteAccessBlockModel::syncText() const { return syncSubtitleOf(screen_.texts(), control().state()).text; }
bool RemoteAccessBlockModel::syncBusy() const { return syncSubtitleOf(screen_.texts(), control().state()).busy; }
double RemoteAccessBlockModel::syncProgress() const {
  // The value is also -1 when no pass runs, since progress is filled only while syncing; syncBusy
  // tells the two cases apart.
  return syncSubtitleOf(screen_.texts(), control().state()).progress.value_or(-1);
}
bool RemoteAccessBlockModel::syncIsError() const { return syncSubtitleOf(screen_.texts(), control().state()).isError; }
int RemoteAccessBlockModel::syncMaxLines() const { return syncSubtitleOf(screen_.texts(), control().state()).maxLines; }
bool RemoteAccessBlockModel::syncErrorActions() const {
  return syncSubtitleOf(screen_.texts(), control().state()).showErrorActions;
}
QStringList RemoteAccessBlockModel::syncErrors() const {
  QStringList out;
  for (const std::string& e : control().state().syncErrors) out << QString::fromStdString(e);
  return out;
}
QString RemoteAccessBlockModel::error() const {
  return QString::fromStdString(control().state().error.value_or(std::string()));
}
QStringList RemoteAccessBlockModel::lanUrls() const {
  QStringList out;
  for (const std::string& u : control().state().lanUrls) out << QString::fromStdString(u);
  return out;
}
// Empty while internet access is off, whatever URL the state could still build.
QString RemoteAccessBlockModel::remoteUrl() const {
  const FileServerState& s = control().state();
  return s.config.remoteEnabled ? QString::fromStdString(s.remoteUrl()) : QString();
}
QString RemoteAccessBlockModel::trashSize() const { return formatTrashSize(control().state().trashBytes); }
bool RemoteAccessBlockModel::trashEmpty() const { return control().state().trashBytes <= 0; }
QVariantList RemoteAccessBlockModel::retentionChoices() const {
  QVariantList out;
  for (int d : kTrashRetentionChoices) out << d;
  return out;
}
// Maps the stored days to a position in the drop-down. A stored 10 gives index 2; a stored 7 is no
// choice, becomes 3 and gives index 1. The final return is not reached as long as the fallback of
// trashRetentionChoiceOf is itself in the table.
int RemoteAccessBlockModel::retentionIndex() const {
  const int choice = trashRetentionChoiceOf(control().trashRetentionDays());
  for (std::size_t i = 0; i < kTrashRetentionChoices.size(); ++i) {
    if (kTrashRetentionChoices[i] == choice) return static_cast<int>(i);
  }
  return 0;
}

// The page is replaced on each call, while the trash is measured only on the first. The result is
// ignored here because trashSize reads the figure from the controller's state.
void RemoteAccessBlockModel::attach(QQuickItem* page) {
  page_ = page;
  if (trashRefreshed_) return;
  trashRefreshed_ = true;
  QCoro::connect(control().refreshTrashSize(), this, [this](std::int64_t) { emit stateChanged(); });
}

void RemoteAccessBlockModel::openAccess() {
  QCoro::connect(openFlow(), this, [this] { emit actionFinished(); });
}

// The root folder is ensured before the toggle, so the server has one to serve when it starts. The
// reference is taken once, so both steps go to the same controller even if another becomes active
// in between.
QCoro::Task<void> RemoteAccessBlockModel::openFlow() {
  FileServerControl& c = control();
  co_await c.ensureDefaultRoot();
  co_await c.toggle();
}

// Ends in the same toggle() as openFlow. It is given no target state and running() is not checked
// here, so the page must call this only while the server runs.
void RemoteAccessBlockModel::closeAccess() {
  QCoro::connect(control().toggle(), this, [this] { emit actionFinished(); });
}

void RemoteAccessBlockModel::setRemote(bool on) {
  QCoro::connect(control().setRemoteEnabled(on, true), this, [this] { emit actionFinished(); });
}

// The pass is asked for after the switch has been dealt with, and forced, so the controller's
// limit on unforced passes does not hold it back. The captured `c` keeps it on the controller
// whose switch was turned, while the account is read only when the callback runs. Switching off
// asks for nothing.
void RemoteAccessBlockModel::setSync(bool on) {
  FileServerControl& c = control();
  AccountServices* accounts = &accounts_;
  QCoro::connect(c.setSyncEnabled(on), this, [this, on, &c, accounts] {
    if (on) c.kickAccountSync(accounts->activeAccount().state(), true);
    emit actionFinished();
  });
}

void RemoteAccessBlockModel::rescanAll() {
  QCoro::connect(control().rescanAll(), this, [this] { emit actionFinished(); });
}

void RemoteAccessBlockModel::showSyncErrors() {
  QVariantMap p;
  // A copy taken at opening: errors added later do not appear in the open dialog.
  p.insert(QStringLiteral("errors"), syncErrors());
  const QUrl dialog(QStringLiteral("qrc:/Quillon/FileServer/SyncErrorsDialog.qml"));
  QCoro::connect(askDialog(page_.data(), dialog, p), this,
                 [this](const std::optional<QVariant>&) { emit actionFinished(); });
}

void RemoteAccessBlockModel::chooseRetention(int days) {
  QCoro::connect(retentionFlow(days), this, [this] {
    // retentionIndex is notified by this signal and not by stateChanged, so without it the
    // drop-down would keep its old position.
    emit retentionChanged();
    emit actionFinished();
  });
}

QCoro::Task<void> RemoteAccessBlockModel::retentionFlow(int days) { co_await control().setTrashRetentionDays(days); }

// The texts come by value because the coroutine sleeps while the dialog is open, and references to
// the caller's temporaries would not outlive that.
QCoro::Task<bool> RemoteAccessBlockModel::confirm(QString title, QString text, QString confirmText) {
  QVariantMap p;
  p.insert(QStringLiteral("objectName"), QStringLiteral("remoteAccessQuestion"));
  p.insert(QStringLiteral("title"), title);
  p.insert(QStringLiteral("text"), text);
  p.insert(QStringLiteral("cancelText"), screen_.texts().commonCancel());
  p.insert(QStringLiteral("confirmText"), confirmText);
  p.insert(QStringLiteral("destructive"), true);
  const QUrl dialog = kitComponentUrl(QStringLiteral("ModalDialog"));
  const std::optional<QVariant> answer = co_await askDialog(page_.data(), dialog, p);
  // Only a boolean true counts as yes. A dialog closed without an answer, or one answering with
  // another type, counts as no.
  co_return answer && answer->typeId() == QMetaType::Bool && answer->toBool();
}

void RemoteAccessBlockModel::changePassword() {
  QCoro::connect(changePasswordFlow(), this, [this] { emit actionFinished(); });
}

QCoro::Task<void> RemoteAccessBlockModel::changePasswordFlow() {
  // The model can be destroyed while the question is open or the password is being changed, so
  // `self` is checked after each wait before a member is touched.
  QPointer<RemoteAccessBlockModel> self(this);
  const AppLocalizations& t = screen_.texts();
  const bool yes = co_await confirm(t.fsChangePassword(), t.fsChangePasswordConfirm(), t.fsChangePassword());
  if (!self || !yes) co_return;
  // Taken after the answer, so the change goes to the controller active at that time.
  FileServerControl& c = control();
  co_await c.regeneratePassword();
  if (self) screen_.sayKey(QStringLiteral("fsPasswordChanged"));
}

void RemoteAccessBlockModel::emptyTrash() {
  QCoro::connect(emptyTrashFlow(), this, [this] { emit actionFinished(); });
}

// Checks `self` once, after the question. Nothing after the second wait touches the model, so no
// further check is needed; a step added there would need one.
QCoro::Task<void> RemoteAccessBlockModel::emptyTrashFlow() {
  QPointer<RemoteAccessBlockModel> self(this);
  const AppLocalizations& t = screen_.texts();
  const bool yes = co_await confirm(t.fsTrashEmpty(), t.fsTrashEmptyConfirm(), t.fsTrashEmpty());
  if (!self || !yes) co_return;
  FileServerControl& c = control();
  co_await c.emptyTrash();
}

// Reads the credentials at the time of the call, so an address copied after a password change
// carries the new password.
QString RemoteAccessBlockModel::withCredentials(const QString& address) const {
  const FileServerConfig& c = control().state().config;
  return addressWithCredentials(address, QString::fromStdString(c.username), QString::fromStdString(c.password));
}

void RemoteAccessBlockModel::copyAddress(const QString& address) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(withCredentials(address));
  screen_.sayKey(QStringLiteral("premiumCopied"));
}

void RemoteAccessBlockModel::shareAddress(const QString& address) {
  if (share_) share_(withCredentials(address), screen_.texts().fsShareSubject());
}

void RemoteAccessBlockModel::showQr(const QString& address, const QString& label) {
  QCoro::connect(showQrDialog(page_.data(), withCredentials(address), address, label), this, [] {});
}

}  // namespace ql
