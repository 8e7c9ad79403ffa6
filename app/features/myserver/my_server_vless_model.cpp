#include "app/features/myserver/my_server_vless_model.h"

#include "app/core/own_servers/own_server_routes.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/providers/core_services.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "app/features/myserver/my_server_page_parts.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

#include <string>

namespace ql {

namespace {

// The controller lives as long as the application.
QCoro::Task<void> regenerate(SelfServerController& vless) { (void)co_await vless.regenerateKeys(); }

}  // namespace

MyServerVlessModel::MyServerVlessModel(CoreServices& core, SelfServerController& vless, OwnServerRoutes& routes,
                                       QObject* parent)
    : QObject(parent), core_(core), vless_(vless), routes_(routes) {
  subs_.push_back(vless_.state().subscribe([this](const auto&, const auto&) { rebuild(); }));
  subs_.push_back(vless_.autostart().subscribe([this](const auto&, const auto&) { rebuild(); }));
  rebuild();
}

MyServerVlessModel::~MyServerVlessModel() = default;

void MyServerVlessModel::rebuild() {
  state_ = vless_.current();
  autostart_ = vless_.autostart().get();
  const std::optional<std::string> link = vless_.currentLink();
  link_ = link ? QString::fromStdString(*link) : QString();
  emit changed();
}

void MyServerVlessModel::run(QCoro::Task<void> task, const char* what) { core_.runDetached(std::move(task), what); }

QString MyServerVlessModel::statusKey() const { return runLook(state_.run).key; }
QString MyServerVlessModel::statusRole() const { return runLook(state_.run).role; }
QString MyServerVlessModel::errorKey() const { return selfServerErrorKey(state_.error); }
QString MyServerVlessModel::externalHost() const { return orDash(state_.externalHost); }

QString MyServerVlessModel::accessLine() const {
  if (state_.behindCgnat()) return QStringLiteral("cgnat");
  if (state_.upnp.ok) return QStringLiteral("upnpOk");
  return QStringLiteral("upnpFail");
}

QString MyServerVlessModel::lanSubnet() const { return orDash(state_.params.lanSubnet); }

QVariantList MyServerVlessModel::details() const {
  QVariantList rows;
  if (!paramsComplete()) return rows;
  auto row = [&rows](const char* key, const QString& value) {
    rows.append(QVariantMap{
        {"labelKey", QString::fromLatin1(key)}, {"value", value}, {"copyable", value != QStringLiteral("—")}});
  };
  const SelfServerParams& p = state_.params;
  row("myServerFieldAddress", externalHost());
  row("serversFieldPort", QString::number(p.port));
  row("myServerFieldUuid", QString::fromStdString(p.uuid));
  row("myServerFieldPbk", QString::fromStdString(p.publicKey));
  if (!p.shortId.empty()) row("myServerFieldSid", QString::fromStdString(p.shortId));
  row("myServerDecoy", QString::fromStdString(p.decoy));
  return rows;
}

void MyServerVlessModel::refresh() { run(vless_.refresh(), "MyServerPage.vless.refresh"); }

void MyServerVlessModel::togglePower() {
  if (state_.busy) return;
  if (running()) {
    run(vless_.stop(), "MyServerPage.vless.stop");
  } else {
    run(vless_.start(), "MyServerPage.vless.start");
  }
}

void MyServerVlessModel::recheck() {
  if (state_.busy) return;
  run(vless_.recheck(), "MyServerPage.vless.recheck");
}

void MyServerVlessModel::setManualHost(const QString& text) {
  // Always allowed: a typed address is only stored, nothing restarts.
  vless_.setManualHost(text.toStdString());
}

bool MyServerVlessModel::submitPort(const QString& text) {
  const std::optional<std::int64_t> port = fieldNumber(text);
  if (state_.busy || !port || !portInRange(*port)) return false;
  SelfServerParams::Changes change;
  change.port = *port;
  run(vless_.updateParams(state_.params.copyWith(change)), "MyServerPage.vless.port");
  return true;
}

void MyServerVlessModel::setAutostart(bool on) {
  if (state_.busy) return;
  run(vless_.setAutostart(on), "MyServerPage.vless.autostart");
}

void MyServerVlessModel::setAllowLan(bool on) {
  if (state_.busy) return;
  SelfServerParams::Changes change;
  change.allowLan = on;
  run(vless_.updateParams(state_.params.copyWith(change)), "MyServerPage.vless.allowLan");
}

void MyServerVlessModel::regenerateKeys() {
  if (state_.busy) return;
  run(regenerate(vless_), "MyServerPage.vless.regenerateKeys");
}

void MyServerVlessModel::connectHere() { run(connectThroughThisServer(), "MyServerPage.vless.connect"); }

QCoro::Task<void> MyServerVlessModel::connectThroughThisServer() {
  const LifeToken token = life_.token();
  QString key;
  try {
    (void)co_await routes_.connectToThisServer();
  } catch (const VpnOwnedByOtherAccount&) {
    key = QStringLiteral("homeVpnBusyOtherAccount");
  } catch (...) {
    key = QStringLiteral("myServerConnectFailed");
  }
  if (token.gone() || key.isEmpty()) co_return;
  screen_.sayKey(key);
}

void MyServerVlessModel::copy(const QString& text) {
  if (text.isEmpty() || text == QStringLiteral("—")) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  screen_.sayKey(QStringLiteral("myServerCopied"));
}

void MyServerVlessModel::showLinkQr(QQuickItem* page, const QString& hint, const QString& title) {
  if (!page || link_.isEmpty()) return;
  run(showQrDialog(page, link_, hint, title), "MyServerPage.vless.qr");
}

}  // namespace ql
