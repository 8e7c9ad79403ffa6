/*
 * Presents the saved WebDAV connections as rows for QML and carries out the page's actions on
 * them. Data flows one way: the services' shown list calls refresh, which replaces both the native
 * copy and the rows. Edits go to the controller and do not touch the rows themselves. Copying,
 * sharing, mounting and browsing look the id up in the native copy and do nothing when it is no
 * longer there.
 */
#include "app/features/webdav_client/webdav_client_model.h"

#include "app/core/state/detached.h"
#include "app/core/util/uuid.h"
#include "app/core/webdav_client/webdav_client_services.h"
#include "app/features/webdav_client/link_share.h"
#include "app/l10n/app_localizations.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>

namespace ql {
namespace {

// A key missing from the form becomes an empty string, and values are taken as typed, without
// trimming. The initialisers are positional, so their order must match the fields of
// WebDavConnection.
WebDavConnection fromForm(const QVariantMap& form, std::string id) {
  return WebDavConnection{std::move(id), form.value(QStringLiteral("name")).toString().toStdString(),
                          form.value(QStringLiteral("url")).toString().toStdString(),
                          form.value(QStringLiteral("login")).toString().toStdString(),
                          form.value(QStringLiteral("password")).toString().toStdString()};
}

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

WebDavClientModel::WebDavClientModel(WebDavClientServices& services, std::unique_ptr<LinkShare> share,
                                     UuidGenerator& uuids, QObject* parent)
    : QObject(parent),
      controller_(services.controller()),
      mount_(services.mount()),
      share_(std::move(share)),
      uuids_(uuids) {
  follow_ = services.list().shown().subscribe(
      [this](const WebDavConnectionList&, const WebDavConnectionList& now) { refresh(now); });
  // Fills the rows from the current list at once, without waiting for the first change.
  refresh(services.list().shown().get());
}

WebDavClientModel::~WebDavClientModel() = default;

void WebDavClientModel::refresh(const WebDavConnectionList& shown) {
  // Replacing this copy invalidates pointers that find returned earlier.
  shown_ = shown;
  QVariantList rows;
  for (const WebDavConnection& c : shown_) {
    const bool own = c.isOwnServers();
    const QString title = own ? screen_.texts().wcMyDevices() : q(c.title());
    const QString subtitle = c.username.empty() ? q(c.url) : q(c.username) + QLatin1Char('@') + q(c.url);
    rows.push_back(QVariantMap{{QStringLiteral("id"), q(c.id)},
                               {QStringLiteral("own"), own},
                               {QStringLiteral("title"), title},
                               {QStringLiteral("subtitle"), subtitle},
                               {QStringLiteral("name"), q(c.name)},
                               {QStringLiteral("url"), q(c.url)},
                               {QStringLiteral("login"), q(c.username)},
                               {QStringLiteral("password"), q(c.password)},
                               {QStringLiteral("authUrl"), q(c.authUrl())},
                               // The QR dialog's title: the name, else the screen's.
                               {QStringLiteral("qrTitle"), c.name.empty() ? screen_.texts().wcTitle() : q(c.name)}});
  }
  connections_ = rows;
  emit connectionsChanged();
}

// The result points into shown_ and lasts only until the next refresh, so copy the connection
// before keeping it across an await.
const WebDavConnection* WebDavClientModel::find(const QString& id) const {
  for (const WebDavConnection& c : shown_) {
    if (q(c.id) == id) return &c;
  }
  return nullptr;
}

void WebDavClientModel::runEdit(QCoro::Task<void> edit) {
  // The list redraws from the controller; a failed write shows nothing new.
  auto guarded = [](QCoro::Task<void> task) -> QCoro::Task<bool> {
    try {
      co_await std::move(task);
      co_return true;
    } catch (const std::exception&) {
      co_return false;
    }
  };
  // The lambda captures nothing and takes the task as a parameter, so the coroutine frame owns the
  // edit after this method returns. With this as context, the callback is dropped if the model
  // goes first.
  QCoro::connect(guarded(std::move(edit)), this, [](bool) {});
}

// The form's own id, if any, is ignored; a new connection gets a fresh UUID.
void WebDavClientModel::add(const QVariantMap& form) { runEdit(controller_.add(fromForm(form, uuids_.newV4()))); }

void WebDavClientModel::save(const QVariantMap& form) {
  const std::string id = form.value(QStringLiteral("id")).toString().toStdString();
  // The built-in entry for the user's own servers cannot be edited, and without an id there is
  // nothing to update.
  if (id.empty() || id == kOwnServersConnectionId) return;
  runEdit(controller_.update(fromForm(form, id)));
}

void WebDavClientModel::remove(const QString& id) {
  // The same guard as in save keeps the built-in entry from being removed.
  if (id.isEmpty() || id == QLatin1String(kOwnServersConnectionId)) return;
  runEdit(controller_.remove(id.toStdString()));
}

void WebDavClientModel::copyLink(const QString& id) {
  const WebDavConnection* c = find(id);
  if (!c) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(q(c->authUrl()));
  screen_.sayKey(QStringLiteral("wcCopied"));
}

void WebDavClientModel::share(const QString& id) {
  const WebDavConnection* c = find(id);
  if (!c) return;
  share_->shareLink(q(c->authUrl()), q(c->title()));
}

void WebDavClientModel::mount(const QString& id) {
  const WebDavConnection* c = find(id);
  if (!c) return;
  screen_.sayKey(QStringLiteral("wcMounting"));
  // A count rather than a flag, because mounts can overlap: with two running, the first to finish
  // leaves 1 and the state still reads as mounting.
  ++mounting_;
  emit mountingChanged();
  QCoro::connect(mount_.mount(*c), this, [this](const WebDavMountResult& result) {
    --mounting_;
    emit mountingChanged();
    if (result.success) {
      screen_.sayKey(QStringLiteral("wcMounted"));
    } else {
      // The mount's own message is passed as the argument of the translated text.
      screen_.sayKey(QStringLiteral("wcMountFailed"), QString::fromStdString(result.message));
    }
  });
}

void WebDavClientModel::browse(QQuickItem* page, const QString& id) {
  const WebDavConnection* c = find(id);
  if (!c || !page) return;
  // Everything the coroutine needs comes in by value. Captures would live in the lambda object,
  // which is gone once browse returns, while the popup may stay open much longer.
  auto run = [](QPointer<QQuickItem> at, WebDavConnection connection, WebDavBrowseDeps deps) -> QCoro::Task<void> {
    // The browser lives while its popup is shown: closing it closes the
    // connection and removes its temporary downloads.
    auto model = std::make_unique<WebDavBrowseModel>(connection, std::move(deps));
    // Loading starts before the popup is requested. Until the dialog ends the unique_ptr owns the
    // model, so an exception on the way still frees it.
    model->refresh();
    QVariantMap p;
    p.insert(QStringLiteral("screen"), QVariant::fromValue<QObject*>(model.get()));
    co_await askDialog(at.data(), webDavBrowseScreenUrl(), p);
    // After the popup, which is deleted the same way and binds to it.
    model.release()->deleteLater();
  };
  WebDavBrowseDeps deps;
  // Without a factory the browser gets default dependencies, whose pickers and capture tools are
  // empty.
  if (browseDeps_) deps = browseDeps_();
  // Browsing runs on its own, so this method does not wait for the popup to close. The connection
  // is copied because a refresh may replace the list meanwhile.
  runDetached(run(QPointer<QQuickItem>(page), *c, std::move(deps)), "WebDavBrowseScreen");
}

}  // namespace ql
