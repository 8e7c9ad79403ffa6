/*
 * Backs a page section that lists the user's own servers, offers the exits to choose from and
 * carries out edits to both. The getters keep no copies: they read the settings holders again on
 * each call, and a publish from a watched holder emits `changed` so that the view asks again.
 * Edits go the other way: a method converts its arguments to std::string and hands a task to
 * `run`, and what it stores comes back through the watches. Tasks that report a message take a
 * token of `life_` first and ask it after their waits, because the model may go while they are
 * suspended.
 */
#include "app/features/myserver/my_server_client_model.h"

#include "app/core/myserver/id_value_entries.h"
#include "app/core/own_servers/own_server_routes.h"
#include "app/core/providers/settings_services.h"
#include "app/core/providers/vpn_services.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn/server_choice_values.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "app/features/myserver/my_server_manual_form.h"
#include "app/features/myserver/my_server_page_parts.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

#include <algorithm>
#include <exception>

namespace ql {

namespace {

bool contains(const std::vector<std::string>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

QString text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::string addressLine(const Server& s) { return s.address() + ":" + std::to_string(s.port()); }

ConnectOptions reusedConfig() {
  ConnectOptions options;
  options.freshConfig = false;
  return options;
}

}  // namespace

// The two fixed choices come first, so the result is never empty even before the servers are
// loaded. Own servers are left out: with servers A, B, C and B as own, the rows are direct,
// automatic, A, C.
std::vector<ExitRow> exitRows(const std::vector<Server>& servers, const std::vector<std::string>& ownIds) {
  std::vector<ExitRow> rows{{std::string(kRuTargetDirect), {}, {}}, {std::string(kAutoForeign), {}, {}}};
  for (const Server& s : servers) {
    if (!contains(ownIds, s.id())) rows.push_back({s.id(), s.name(), addressLine(s)});
  }
  return rows;
}

// An unset choice counts as automatic. An own server gives nullopt because `exitRows` has no row
// for it, so there is nothing to mark. An id that is in neither list is returned unchanged.
std::optional<std::string> exitSelection(const std::optional<std::string>& choice,
                                         const std::vector<std::string>& ownIds) {
  if (!choice) return std::string(kAutoForeign);
  if (contains(ownIds, *choice)) return std::nullopt;
  return choice;
}

MyServerClientModel::MyServerClientModel(VpnServices& vpn, VpnController& controller, OwnServerRoutes& routes,
                                         QObject* parent)
    : QObject(parent), vpn_(vpn), controller_(controller), routes_(routes) {
  SettingsServices& settings = vpn_.settings();
  // The generic parameters let one handler serve holders of different value types; the values are
  // ignored since the getters read them afresh.
  auto again = [this](const auto&, const auto&) { emit changed(); };
  subs_.push_back(settings.servers().state().subscribe(again));
  subs_.push_back(settings.myServerIds().watch(again));
  subs_.push_back(settings.defaultServerId().watch(again));
  subs_.push_back(settings.homeRouteServerId().watch(again));
  subs_.push_back(settings.internetRouteServerIds().watch(again));
  subs_.push_back(settings.homeLanSubnets().watch(again));
  subs_.push_back(settings.homeLanProbes().watch(again));
  // Loading is started only if it has not finished yet. The subscriptions are made before this, so
  // the list's arrival is not missed.
  if (settings.servers().state().get().status == ServersNotifier::State::Status::loading) {
    settings.core().runDetached(settings.servers().build(), "MyServerPage.client.load");
  }
}

MyServerClientModel::~MyServerClientModel() = default;

void MyServerClientModel::run(QCoro::Task<void> task, const char* what) {
  vpn_.settings().core().runDetached(std::move(task), what);
}

// Returns a reference, so the empty fallback has to be static to outlive the call. A state without
// a value, such as one still loading, reads as an empty list.
const std::vector<Server>& MyServerClientModel::list() const {
  static const std::vector<Server> none;
  const auto& state = vpn_.settings().servers().state().get();
  return state.value ? *state.value : none;
}

// Rows follow the order of the server list, not of the own ids, and an own id with no server in
// the list gives no row.
QVariantList MyServerClientModel::servers() const {
  SettingsServices& settings = vpn_.settings();
  const std::vector<std::string> own = settings.myServerIds().value();
  // Compared with each id as an optional: when unset it equals none of them, so no row is marked
  // current. The same holds for `home`.
  const std::optional<std::string> choice = settings.defaultServerId().value();
  const std::optional<std::string> home = settings.homeRouteServerId().value();
  const std::vector<std::string> exits = settings.internetRouteServerIds().value();
  const IdValueEntries subnets = IdValueEntries::parse(settings.homeLanSubnets().value());
  QVariantList out;
  for (const Server& s : list()) {
    if (!contains(own, s.id())) continue;
    const std::string* subnet = subnets.find(s.id());
    out.append(QVariantMap{{"id", QString::fromStdString(s.id())},
                           {"name", QString::fromStdString(s.name())},
                           {"address", QString::fromStdString(addressLine(s))},
                           {"current", choice == s.id()},
                           {"subnet", orDash(subnet ? std::optional<std::string>(*subnet) : std::nullopt)},
                           {"internetVia", contains(exits, s.id())},
                           {"homeRoute", home == s.id()},
                           {"expanded", contains(expanded_, s.id())}});
  }
  return out;
}

// Looks for the dash in the finished rows, so this literal must stay the same as the one `orDash`
// writes for a missing subnet. With no own servers the answer is false.
bool MyServerClientModel::lanHelpShown() const {
  const QVariantList rows = servers();
  return std::any_of(rows.begin(), rows.end(),
                     [](const QVariant& row) { return row.toMap().value("subnet").toString() == QStringLiteral("—"); });
}

// Exactly one of `exitKey` and `exitName` is filled. Direct is tested first because `exitName` is
// empty for it too. A chosen id that is not in the list, for instance while the list loads, falls
// through to the automatic key.
QString MyServerClientModel::exitKey() const {
  const std::optional<std::string> choice = vpn_.settings().defaultServerId().value();
  if (choice == kRuTargetDirect) return QStringLiteral("myServerExitDirect");
  if (!exitName().isEmpty()) return {};
  return QStringLiteral("homeServerAuto");
}

QString MyServerClientModel::exitName() const {
  const std::optional<std::string> choice = vpn_.settings().defaultServerId().value();
  if (!choice || *choice == kRuTargetDirect || isAutoOrGroupServerId(choice)) return {};
  for (const Server& s : list()) {
    if (s.id() == *choice) return QString::fromStdString(s.name());
  }
  return {};
}

QVariantList MyServerClientModel::exitChoices() const {
  QVariantList out;
  for (const ExitRow& row : exitRows(list(), vpn_.settings().myServerIds().value())) {
    out.append(QVariantMap{{"value", QString::fromStdString(row.value)},
                           {"name", QString::fromStdString(row.name)},
                           {"address", QString::fromStdString(row.address)}});
  }
  return out;
}

// Empty text means that no row of `exitChoices` is to be marked, as when an own server is the
// choice.
QString MyServerClientModel::exitSelected() const {
  SettingsServices& settings = vpn_.settings();
  const std::optional<std::string> selected =
      exitSelection(settings.defaultServerId().value(), settings.myServerIds().value());
  return selected ? QString::fromStdString(*selected) : QString();
}

// The checks keep each id in `expanded_` at most once, so one erase is enough. `push_back` may
// invalidate `at`, but the second condition stops at `!expanded` and does not look at it again.
void MyServerClientModel::setExpanded(const QString& id, bool expanded) {
  const std::string key = id.toStdString();
  const auto at = std::find(expanded_.begin(), expanded_.end(), key);
  if (expanded && at == expanded_.end()) expanded_.push_back(key);
  if (!expanded && at != expanded_.end()) expanded_.erase(at);
  emit changed();
}

QString MyServerClientModel::lanSubnetText(const QString& id) const {
  const IdValueEntries subnets = IdValueEntries::parse(vpn_.settings().homeLanSubnets().value());
  const std::string* subnet = subnets.find(id.toStdString());
  return subnet ? QString::fromStdString(*subnet) : QString();
}

QString MyServerClientModel::lanProbe(const QString& id) const {
  const IdValueEntries probes = IdValueEntries::parse(vpn_.settings().homeLanProbes().value());
  const std::string* probe = probes.find(id.toStdString());
  return probe ? QString::fromStdString(*probe) : QString();
}

void MyServerClientModel::setInternetVia(const QString& id, bool on) {
  run(routes_.setInternetViaServer(id.toStdString(), on), "MyServerPage.client.internetVia");
}

void MyServerClientModel::saveLan(const QString& id, const QString& subnet, const QString& probe) {
  run(storeLan(id.toStdString(), subnet.toStdString(), probe.toStdString()), "MyServerPage.client.lan");
}

// The strings are taken by value so that they live in the coroutine and outlast the temporaries
// made in `saveLan`. Only the refusal of a public subnet becomes a message; other exceptions leave
// the task.
QCoro::Task<void> MyServerClientModel::storeLan(std::string id, std::string subnet, std::string probe) {
  const LifeToken token = life_.token();
  QString key = QStringLiteral("myServerLanSubnetSaved");
  try {
    co_await routes_.setLanSubnet(id, subnet);
    // `routes_` is reached through this model, so the probe is not stored once the model is gone,
    // even though the subnet already is.
    if (token.gone()) co_return;
    co_await routes_.setLanProbe(id, probe);
  } catch (const PublicLanSubnet&) {
    // Refused before anything was stored: the probe stays as it was too.
    key = QStringLiteral("myServerLanNotPrivate");
  }
  if (token.gone()) co_return;
  screen_.sayKey(key);
}

void MyServerClientModel::rename(const QString& id, const QString& name) {
  run(routes_.renameServer(id.toStdString(), name.toStdString()), "MyServerPage.client.rename");
}

void MyServerClientModel::forget(const QString& id) {
  run(routes_.forget(id.toStdString()), "MyServerPage.client.forget");
}

void MyServerClientModel::chooseExit(const QString& value) {
  // Storing an empty value would make a choice that is set but names no server, which differs from
  // an unset one.
  if (value.isEmpty()) return;
  run(pickExit(value.toStdString()), "MyServerPage.client.exit");
}

// `connect` is given no server id, so the choice is stored and the manual pick announced before it
// is called. A failed connect does not undo the stored choice. `key` stays empty on success, and
// then nothing is said.
QCoro::Task<void> MyServerClientModel::pickExit(std::string value) {
  const LifeToken token = life_.token();
  QString key;
  try {
    co_await vpn_.settings().defaultServerId().set(std::optional<std::string>(value));
    if (token.gone()) co_return;
    controller_.notifyManualServerPick();
    co_await controller_.connect(reusedConfig());
  } catch (const VpnOwnedByOtherAccount&) {
    key = QStringLiteral("homeVpnBusyOtherAccount");
  } catch (const VpnNoServersInScope&) {
    key = QStringLiteral("homeVpnNoServersInScope");
  } catch (...) {
    // Must stay last, since the first matching handler wins. It also covers a failure to store the
    // choice.
    key = QStringLiteral("serversConnectFailed");
  }
  if (token.gone() || key.isEmpty()) co_return;
  screen_.sayKey(key);
}

QString MyServerClientModel::pasteDialogText() const {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  return pastePrefill(clipboard ? clipboard->text() : QString());
}

void MyServerClientModel::add(const QString& text, const QString& name) {
  // Trimming serves only this test; the text is passed on as it was typed.
  if (text.trimmed().isEmpty()) return;
  run(addLink(text.toStdString(), name.toStdString()), "MyServerPage.client.add");
}

// Starts from the success message, which any exception replaces with the bad-link one. `add` and
// `addTyped` both end here, so pasted and typed servers report alike.
QCoro::Task<void> MyServerClientModel::addLink(std::string text, std::string name) {
  const LifeToken token = life_.token();
  QString key = QStringLiteral("myServerAdded");
  try {
    (void)co_await routes_.addFromLink(text, name);
  } catch (...) {
    key = QStringLiteral("myServerBadLink");
  }
  if (token.gone()) co_return;
  screen_.sayKey(key);
}

void MyServerClientModel::addManually(QQuickItem* page, const QString& name) {
  if (!page) return;
  run(addTyped(QPointer<QQuickItem>(page), name.toStdString()), "MyServerPage.client.addManually");
}

QCoro::Task<void> MyServerClientModel::addTyped(QPointer<QQuickItem> page, std::string name) {
  const LifeToken token = life_.token();
  // The guarded pointer is read once, before the first wait, and the page is not touched after it.
  QQuickItem* const over = page.data();
  const std::optional<std::string> link = co_await showMyServerManualDialog(over);
  // A dialog that gives no link ends the task without a message.
  if (token.gone() || !link) co_return;
  // Awaited within this task instead of going through `add`. It takes its own token from `life_`,
  // so the model must still exist at this point.
  co_await addLink(*link, name);
}

}  // namespace ql
