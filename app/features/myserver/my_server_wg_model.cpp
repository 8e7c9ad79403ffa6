#include "app/features/myserver/my_server_wg_model.h"

#include "app/core/own_servers/self_server_wg_controller.h"
#include "app/core/providers/core_services.h"
#include "app/features/myserver/my_server_page_parts.h"
#include "app/ui/kit/awaited_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

namespace ql {

namespace {

// The controller lives as long as the application.
QCoro::Task<void> regenerate(SelfServerWgController& wg) { (void)co_await wg.regenerateKeys(); }

}  // namespace

MyServerWgModel::MyServerWgModel(CoreServices& core, SelfServerWgController& wg, QObject* parent)
    : QObject(parent), core_(core), wg_(wg) {
  subs_.push_back(wg_.state().subscribe([this](const auto&, const auto&) { rebuild(); }));
  subs_.push_back(wg_.autostart().subscribe([this](const auto&, const auto&) { rebuild(); }));
  rebuild();
}

MyServerWgModel::~MyServerWgModel() = default;

void MyServerWgModel::rebuild() {
  state_ = wg_.current();
  autostart_ = wg_.autostart().get();
  devices_.clear();
  for (const WgPeer& peer : state_.params.peers) {
    const std::optional<std::string> conf = wg_.peerConf(peer);
    devices_.append(QVariantMap{{"name", QString::fromStdString(peer.name)},
                                {"publicKey", QString::fromStdString(peer.publicKey)},
                                {"address", QString::fromStdString(peer.address)},
                                {"fullTunnel", peer.fullTunnel},
                                {"conf", conf ? QString::fromStdString(*conf) : QString()}});
  }
  emit changed();
}

void MyServerWgModel::run(QCoro::Task<void> task, const char* what) { core_.runDetached(std::move(task), what); }

QString MyServerWgModel::statusKey() const { return runLook(state_.run).key; }
QString MyServerWgModel::statusRole() const { return runLook(state_.run).role; }
QString MyServerWgModel::errorKey() const { return selfServerErrorKey(state_.error); }
QString MyServerWgModel::lanSubnet() const { return orDash(state_.params.lanSubnet); }

QCoro::Task<void> MyServerWgModel::load() {
  const LifeToken token = life_.token();
  co_await wg_.refresh();
  if (token.gone()) co_return;
  const std::optional<std::pair<std::string, std::string>> hint = co_await wg_.routeHint();
  if (token.gone() || !hint) co_return;
  routeText_ = QString::fromStdString(hint->first + " → " + hint->second);
  emit changed();
}

void MyServerWgModel::togglePower() {
  if (state_.busy) return;
  if (running()) {
    run(wg_.stop(), "MyServerPage.wg.stop");
  } else {
    run(wg_.start(), "MyServerPage.wg.start");
  }
}

bool MyServerWgModel::submitPort(const QString& text) {
  const std::optional<std::int64_t> port = fieldNumber(text);
  if (state_.busy || !port || !portInRange(*port)) return false;
  SelfServerWgParams::Changes change;
  change.port = *port;
  run(wg_.updateParams(state_.params.copyWith(change)), "MyServerPage.wg.port");
  return true;
}

bool MyServerWgModel::submitMtu(const QString& text) {
  const std::optional<std::int64_t> mtu = fieldNumber(text);
  if (state_.busy || !mtu || !mtuInRange(*mtu)) return false;
  SelfServerWgParams::Changes change;
  change.mtu = *mtu;
  run(wg_.updateParams(state_.params.copyWith(change)), "MyServerPage.wg.mtu");
  return true;
}

void MyServerWgModel::setAutostart(bool on) {
  if (state_.busy) return;
  run(wg_.setAutostart(on), "MyServerPage.wg.autostart");
}

void MyServerWgModel::setAllowLan(bool on) {
  if (state_.busy) return;
  SelfServerWgParams::Changes change;
  change.allowLan = on;
  run(wg_.updateParams(state_.params.copyWith(change)), "MyServerPage.wg.allowLan");
}

void MyServerWgModel::regenerateKeys() {
  if (state_.busy) return;
  run(regenerate(wg_), "MyServerPage.wg.regenerateKeys");
}

void MyServerWgModel::setFullTunnel(const QString& publicKey, bool on) {
  if (state_.busy) return;
  run(wg_.setPeerFullTunnel(publicKey.toStdString(), on), "MyServerPage.wg.fullTunnel");
}

void MyServerWgModel::renameDevice(const QString& publicKey, const QString& name) {
  if (state_.busy || name.trimmed().isEmpty()) return;
  run(wg_.renamePeer(publicKey.toStdString(), name.toStdString()), "MyServerPage.wg.rename");
}

void MyServerWgModel::removeDevice(const QString& publicKey) {
  if (state_.busy) return;
  run(wg_.removePeer(publicKey.toStdString()), "MyServerPage.wg.remove");
}

QCoro::Task<std::optional<std::pair<std::string, std::string>>> MyServerWgModel::add(std::string name) {
  const LifeToken token = life_.token();
  const std::optional<WgPeer> peer = co_await wg_.addPeer(name);
  if (token.gone()) co_return std::nullopt;
  if (!peer) {
    screen_.sayKey(QStringLiteral("myServerErrKeygen"));
    co_return std::nullopt;
  }
  const std::optional<std::string> conf = wg_.peerConf(*peer);
  if (!conf) co_return std::nullopt;
  co_return std::make_pair(peer->name, *conf);
}

QCoro::Task<void> MyServerWgModel::addAndShow(QPointer<QQuickItem> page, std::string name, QString hint) {
  const LifeToken token = life_.token();
  const std::optional<std::pair<std::string, std::string>> added = co_await add(std::move(name));
  if (token.gone() || !added || !page) co_return;
  QQuickItem* const over = page.data();
  const QString conf = QString::fromStdString(added->second);
  const QString title = QString::fromStdString(added->first);
  co_await showQrDialog(over, conf, hint, title);
}

void MyServerWgModel::addDevice(QQuickItem* page, const QString& name, const QString& hint) {
  if (state_.busy) return;
  run(addAndShow(QPointer<QQuickItem>(page), name.toStdString(), hint), "MyServerPage.wg.addDevice");
}

void MyServerWgModel::showDeviceQr(QQuickItem* page, const QString& conf, const QString& hint, const QString& title) {
  if (!page || conf.isEmpty()) return;
  run(showQrDialog(page, conf, hint, title), "MyServerPage.wg.qr");
}

void MyServerWgModel::copy(const QString& text) {
  if (text.isEmpty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  screen_.sayKey(QStringLiteral("myServerCopied"));
}

}  // namespace ql
