/*
 * Serves the share sheet of one folder and the panel of open links from the active file server's
 * state. Getters compute their values on each call, and the subscription made in the base
 * constructor emits changed() so that QML reads them again. Actions start a coroutine that calls
 * the server control, waits, and reports a failure through the screen channel; the new link list
 * comes back through the state, not from the coroutine. The flows of both models take a LifeToken
 * before their first wait, since the model may be destroyed while they are suspended.
 */
#include "app/features/file_server/folder_share_models.h"

#include "app/core/fileshare/file_server_controllers.h"
#include "app/features/file_server/share_sheet_rules.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace ql {

namespace {

const QUrl kSheetUrl(QStringLiteral("qrc:/Quillon/FileServer/FolderShareSheet.qml"));

// Takes the list by value, so the sort leaves the state's own order alone. The root's link has an
// empty subpath and comes first; the rest follow in byte order, so "Zoo" stands before "docs".
std::vector<FolderShare> bySubpath(std::vector<FolderShare> shares) {
  std::stable_sort(shares.begin(), shares.end(),
                   [](const FolderShare& a, const FolderShare& b) { return a.subpath < b.subpath; });
  return shares;
}

// Awaits one change of the share list; false when it threw.
QCoro::Task<bool> succeeded(QCoro::Task<void> change) {
  try {
    co_await std::move(change);
  } catch (const std::exception&) {
    co_return false;
  }
  co_return true;
}

}  // namespace

QVariantMap shareLinkEntry(const FileServerState& state, const FolderShare& share, const QString& qrTitle,
                           const QString& rootName) {
  const QString address = QString::fromStdString(state.shareUrl(share));
  const auto status = state.shareStatus.find(share.id);
  // A link with no status entry counts as not connected.
  const bool connected = status != state.shareStatus.end() && status->second.connected;
  QVariantMap out;
  out.insert(QStringLiteral("id"), QString::fromStdString(share.id));
  out.insert(QStringLiteral("connected"), connected && !address.isEmpty());
  out.insert(QStringLiteral("label"),
             QStringLiteral("📁 ") + (share.subpath.empty() ? rootName : QString::fromStdString(share.subpath)));
  out.insert(QStringLiteral("qrTitle"), qrTitle);
  out.insert(QStringLiteral("address"), address);
  return out;
}

// ---- ShareLinkActions ----

ShareLinkActions::ShareLinkActions(FileServerControllers& servers, TextShare share, QObject* parent)
    : QObject(parent), servers_(servers), share_(std::move(share)) {
  // The state is published often while a sync runs; only what the links
  // and the sheet show redraws them (and every folder tile's badge).
  subs_.push_back(servers_.activeState().subscribe([this](const FileServerState& was, const FileServerState& now) {
    // config holds the root path and the read-only flag that the sheet's getters read. A getter
    // that starts using another field of the state needs that field here too, or views keep
    // showing its old value.
    if (was.shares != now.shares || was.shareStatus != now.shareStatus || was.remoteRelayHost != now.remoteRelayHost ||
        was.config != now.config || was.error != now.error)
      emit changed();
  }));
}

ShareLinkActions::~ShareLinkActions() = default;

// Looked up on each call, so the result follows the active slot. A flow that must stay with one
// slot across a co_await keeps the reference it got before.
FileServerControl& ShareLinkActions::control() const { return servers_.active(); }
const FileServerState& ShareLinkActions::state() const { return servers_.active().state(); }

void ShareLinkActions::attach(QQuickItem* page) { page_ = page; }

void ShareLinkActions::sayFailure() {
  const std::optional<std::string> error = state().error;
  if (error && !error->empty()) {
    screen_.say(QString::fromStdString(*error));
  } else {
    screen_.sayKey(QStringLiteral("fsOpFailedGeneric"));
  }
}

void ShareLinkActions::copyAddress(const QString& address) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(address);
  screen_.sayKey(QStringLiteral("premiumCopied"));
}

void ShareLinkActions::shareAddress(const QString& address) {
  if (share_) share_(address, screen_.texts().fsShareSubject());
}

void ShareLinkActions::showQr(const QString& address, const QString& title) {
  // The callback is bound to this: if the object is destroyed while the dialog is open,
  // actionFinished is not emitted.
  QCoro::connect(showQrDialog(page_.data(), address, address, title), this, [this] { emit actionFinished(); });
}

// ---- FolderShareSheetModel ----

FolderShareSheetModel::FolderShareSheetModel(FileServerControllers& servers, QString path, TextShare share,
                                             QObject* parent)
    : ShareLinkActions(servers, std::move(share), parent), path_(std::move(path)) {}

FolderShareSheetModel::~FolderShareSheetModel() = default;

std::string FolderShareSheetModel::root() const { return state().config.rootPath; }

bool FolderShareSheetModel::isRoot() const { return isShareRoot(root(), path_.toStdString()); }

QString FolderShareSheetModel::title() const {
  if (isRoot()) return screen_.texts().helpFolderTitle();
  return QString::fromStdString(folderBaseName(path_.toStdString()));
}

// Each call looks the link up again and returns a copy, so a flow can go on using its id after the
// state has replaced the list.
std::optional<FolderShare> FolderShareSheetModel::share() const { return control().shareForPath(path_.toStdString()); }

bool FolderShareSheetModel::hasShare() const { return share().has_value(); }

bool FolderShareSheetModel::showReadOnly() const { return isRoot() || hasShare(); }

bool FolderShareSheetModel::readOnly() const {
  // The root's switch is the whole server's flag, even with a link of its own.
  if (isRoot()) return state().config.readOnly;
  const std::optional<FolderShare> s = share();
  return s && s->readOnly;
}

QString FolderShareSheetModel::hint() const {
  const AppLocalizations& t = screen_.texts();
  return isRoot() ? t.fsLinkOpenRootHint() : t.fsLinkNotShared();
}

QVariantMap FolderShareSheetModel::link() const {
  const std::optional<FolderShare> s = share();
  if (!s) return {};
  return shareLinkEntry(state(), *s, QString::fromStdString(folderBaseName(path_.toStdString())),
                        screen_.texts().helpFolderTitle());
}

QVariantList FolderShareSheetModel::below() const {
  const std::optional<FolderShare> own = share();
  // Empty when the folder has no link; otherwise it keeps the sheet's own link, already shown by
  // link(), from being listed a second time.
  const std::string exceptId = own ? own->id : std::string();
  QVariantList out;
  const QString rootName = screen_.texts().helpFolderTitle();
  for (const FolderShare& s : sharesBelow(state().shares, root(), path_.toStdString(), exceptId))
    out << shareLinkEntry(state(), s, QString::fromStdString(s.name), rootName);
  return out;
}

void FolderShareSheetModel::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  emit busyChanged();
}

void FolderShareSheetModel::setReadOnly(bool on) {
  QCoro::connect(readOnlyFlow(on), this, [this] { emit actionFinished(); });
}

QCoro::Task<void> FolderShareSheetModel::readOnlyFlow(bool on) {
  const LifeToken token = life_.token();
  FileServerControl& c = control();
  // Stays true when neither branch runs: a folder below the root without a link ends here
  // silently.
  bool ok = true;
  if (isRoot()) {
    ok = co_await succeeded(c.setReadOnly(on));
  } else if (const std::optional<FolderShare> s = share()) {
    ok = co_await succeeded(c.setFolderShareReadOnly(s->id, on));
  }
  if (!ok && !token.gone()) sayFailure();
}

void FolderShareSheetModel::openLink() {
  if (busy_) return;
  QCoro::connect(openFlow(), this, [this] { emit actionFinished(); });
}

QCoro::Task<void> FolderShareSheetModel::openFlow() {
  const LifeToken token = life_.token();
  // QCoro tasks start at once, so busy_ is already set when openLink() returns and a second click
  // is dropped there.
  setBusy(true);
  FileServerControl& c = control();
  std::optional<std::string> made;
  bool failed = false;
  try {
    // There are three outcomes: an exception means the change failed, an empty result means the
    // folder was refused, and a value means the link exists and needs no message.
    made = co_await c.addFolderShare(path_.toStdString());
  } catch (const std::exception&) {
    // The share list could not be stored; the controller's error says why
    // when it has one.
    failed = true;
  }
  // Must come before setBusy: a destroyed model has no busy_ left to reset.
  if (token.gone()) co_return;
  setBusy(false);
  if (failed) {
    sayFailure();
  } else if (!made && state().error && !state().error->empty()) {
    // Refused (a folder outside the root): the controller says why.
    screen_.say(QString::fromStdString(*state().error));
  }
}

void FolderShareSheetModel::refreshLink() {
  if (busy_) return;
  QCoro::connect(refreshFlow(), this, [this] { emit actionFinished(); });
}

QCoro::Task<void> FolderShareSheetModel::refreshFlow() {
  const LifeToken token = life_.token();
  // Copied before the question, so the id renewed below belongs to the link the user was asked
  // about, whatever the list holds by then.
  const std::optional<FolderShare> s = share();
  if (!s) co_return;
  const AppLocalizations& t = screen_.texts();
  QVariantMap p;
  p.insert(QStringLiteral("objectName"), QStringLiteral("shareRefreshQuestion"));
  p.insert(QStringLiteral("title"), t.fsLinkRefresh());
  p.insert(QStringLiteral("text"), t.fsLinkRefreshConfirm());
  p.insert(QStringLiteral("cancelText"), t.commonCancel());
  p.insert(QStringLiteral("confirmText"), t.fsLinkRefresh());
  const QUrl dialog = kitComponentUrl(QStringLiteral("ModalDialog"));
  const std::optional<QVariant> answer = co_await askDialog(page_.data(), dialog, p);
  if (token.gone()) co_return;
  // No answer, or one that is not a bool, counts as no. Without the type check toBool() would turn
  // a string such as "cancel" into true.
  const bool yes = answer && answer->typeId() == QMetaType::Bool && answer->toBool();
  if (!yes) co_return;
  FileServerControl& c = control();
  setBusy(true);
  const bool ok = co_await succeeded(c.regenerateFolderShareToken(s->id));
  if (token.gone()) co_return;
  setBusy(false);
  if (!ok) sayFailure();
}

void FolderShareSheetModel::closeLink() {
  if (busy_) return;
  QCoro::connect(closeFlow(), this, [this] { emit actionFinished(); });
}

// Emits finished() only after the removal succeeded; on failure the user gets a message and the
// sheet is not told to close.
QCoro::Task<void> FolderShareSheetModel::closeFlow() {
  const LifeToken token = life_.token();
  const std::optional<FolderShare> s = share();
  if (!s) co_return;
  FileServerControl& c = control();
  setBusy(true);
  const bool ok = co_await succeeded(c.removeFolderShare(s->id));
  if (token.gone()) co_return;
  setBusy(false);
  if (!ok) {
    sayFailure();
    co_return;
  }
  emit finished();
}

// ---- FolderShareLinksModel ----

FolderShareLinksModel::FolderShareLinksModel(FileServerControllers& servers, TextShare share, QObject* parent)
    : ShareLinkActions(servers, std::move(share), parent) {}

FolderShareLinksModel::~FolderShareLinksModel() = default;

QVariantList FolderShareLinksModel::links() const {
  QVariantList out;
  const QString rootName = screen_.texts().helpFolderTitle();
  for (const FolderShare& s : bySubpath(state().shares))
    out << shareLinkEntry(state(), s, QString::fromStdString(s.name), rootName);
  return out;
}

// A method call carries no notify signal: a QML view has to call it again after changed() to see a
// new answer.
bool FolderShareLinksModel::isShared(const QString& folder) const {
  return control().shareForPath(folder.toStdString()).has_value();
}

void FolderShareLinksModel::stopSharing(const QString& folder) {
  QCoro::connect(stopFlow(folder), this, [this] { emit actionFinished(); });
}

// The folder name is taken by value because the coroutine can outlive the caller's reference once
// it is suspended.
QCoro::Task<void> FolderShareLinksModel::stopFlow(QString folder) {
  const LifeToken token = life_.token();
  const std::optional<FolderShare> s = control().shareForPath(folder.toStdString());
  if (!s) co_return;
  FileServerControl& c = control();
  const bool ok = co_await succeeded(c.removeFolderShare(s->id));
  if (token.gone()) co_return;
  if (!ok) {
    sayFailure();
    co_return;
  }
  screen_.sayKey(QStringLiteral("fsLinkClose"));
}

void FolderShareLinksModel::openSheet(const QString& folder) {
  QCoro::connect(sheetFlow(folder), this, [this] { emit actionFinished(); });
}

QCoro::Task<void> FolderShareLinksModel::sheetFlow(QString folder) {
  const LifeToken token = life_.token();
  // What the sheet needs is read from the members before the wait; afterwards this panel may be
  // gone.
  QQuickItem* over = page_.data();
  FileServerControllers& servers = servers_;
  ScreenChannel* owner = &screen_;
  TextShare share = share_;
  co_await showFolderShareSheet(over, servers, folder, owner, share);
  if (token.gone()) co_return;
}

QCoro::Task<void> showFolderShareSheet(QQuickItem* over, FileServerControllers& servers, QString path,
                                       ScreenChannel* owner, TextShare share) {
  // Without a page there is nothing to show the sheet over and no parent for the model, so the
  // call ends at once.
  if (!over) co_return;
  // Owned by the page the sheet is shown over: it goes with the page. It is
  // deleted after the sheet, whose deletion askDialog has posted first.
  QPointer<FolderShareSheetModel> model = new FolderShareSheetModel(servers, std::move(path), std::move(share), over);
  if (owner) owner->adopt(*model->screen());
  // Has to be set before the sheet opens, since the model's own dialogs are shown over this page.
  model->attach(over);
  QVariantMap p;
  p.insert(QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(model.data())));
  const QUrl sheet = kSheetUrl;
  co_await askDialog(over, sheet, p);
  // Null when the page went first and took the model, its child, along; otherwise the model is
  // freed now instead of staying until the page's end.
  if (model) model->deleteLater();
}

}  // namespace ql
