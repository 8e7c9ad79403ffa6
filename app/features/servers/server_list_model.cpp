#include "app/features/servers/server_list_model.h"

#include "app/core/providers/settings_services.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/core/vpn_control/vpn_errors.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <set>

namespace ql {

namespace {

enum class ConnectOutcome { connected, otherAccount, failed };

QCoro::Task<ConnectOutcome> connectToServer(DefaultServerNotifier& choice, VpnController& vpn, std::string id) {
  try {
    co_await choice.set(std::optional<std::string>(id));
    vpn.notifyManualServerPick();
    // A local: GCC 12 may copy a temporary's members bitwise around a
    // suspension.
    ConnectOptions options;
    options.freshConfig = true;
    options.userInitiated = true;
    co_await vpn.connect(options);
  } catch (const VpnOwnedByOtherAccount&) {
    co_return ConnectOutcome::otherAccount;
  } catch (...) {
    co_return ConnectOutcome::failed;
  }
  co_return ConnectOutcome::connected;
}

std::set<std::string> toSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

}  // namespace

QString editServerLocation(const QString& id) {
  return QStringLiteral("/servers/edit/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

ServerListModel::ServerListModel(SettingsServices& settings, VpnController& vpn, QObject* parent)
    : QAbstractListModel(parent), settings_(settings), vpn_(vpn) {
  auto again = [this](const auto&, const auto&) { rebuild(); };
  subs_.push_back(settings_.servers().state().subscribe(again));
  subs_.push_back(settings_.managedServerIds().watch(again));
  subs_.push_back(settings_.ruServerIds().watch(again));
  subs_.push_back(settings_.serverGroups().watch(again));
  subs_.push_back(settings_.myServerIds().watch(again));
  if (settings_.servers().state().get().status == ServersNotifier::State::Status::loading) {
    settings_.core().runDetached(settings_.servers().build(), "ServerListScreen.load");
  }
  rebuild();
}

void ServerListModel::rebuild() {
  ServerListInputs in;
  const auto& list = settings_.servers().state().get();
  // A list that failed to load shows what was shown before, if anything.
  if (list.value) in.servers = *list.value;
  in.managedIds = toSet(settings_.managedServerIds().value());
  in.ruIds = toSet(settings_.ruServerIds().value());
  in.groups = settings_.serverGroups().value();
  in.ownIds = toSet(settings_.myServerIds().value());
  beginResetModel();
  rows_ = serverListRows(in);
  endResetModel();
  emit rowsChanged();
}

int ServerListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ServerListRow& row = rows_[std::size_t(index.row())];
  switch (role) {
    case KindRole:
      switch (row.kind) {
        case ServerListRow::Kind::sectionHeader:
          return QStringLiteral("section");
        case ServerListRow::Kind::groupHeader:
          return QStringLiteral("group");
        case ServerListRow::Kind::server:
          return QStringLiteral("server");
      }
      return {};
    case SectionRole:
      return row.section == ServerSection::domestic ? QStringLiteral("domestic") : QStringLiteral("foreign");
    case CountRole:
      return row.count;
    case GroupRole:
      return row.group;
    case ServerIdRole:
      return row.server ? QString::fromStdString(row.server->id()) : QString();
    case NameRole:
      return row.server ? QString::fromStdString(row.server->name()) : QString();
    case DetailRole:
      if (!row.server) return QString();
      return QString::fromStdString(row.server->address()) + QLatin1Char(':') + QString::number(row.server->port()) +
             QStringLiteral(" • ") + protocolLabel(*row.server);
    case SymbolRole:
      if (!row.server) return QString();
      if (row.own) return QStringLiteral("house");
      if (row.managed) return QStringLiteral("verified");
      return protocolSymbol(*row.server);
    case ManagedRole:
      return row.managed;
    case OwnRole:
      return row.own;
    case DividerRole:
      return row.divider;
    default:
      return {};
  }
}

QHash<int, QByteArray> ServerListModel::roleNames() const {
  return {{KindRole, "kind"},         {SectionRole, "section"}, {CountRole, "count"},    {GroupRole, "group"},
          {ServerIdRole, "serverId"}, {NameRole, "name"},       {DetailRole, "detail"},  {SymbolRole, "symbol"},
          {ManagedRole, "managed"},   {OwnRole, "own"},         {DividerRole, "divider"}};
}

bool ServerListModel::isManaged(const QString& id) const {
  const auto& managed = settings_.managedServerIds().value();
  return std::find(managed.begin(), managed.end(), id.toStdString()) != managed.end();
}

void ServerListModel::add() { screen_.open(QStringLiteral("/servers/add")); }

void ServerListModel::open(const QString& id) {
  if (isManaged(id)) {
    connectTo(id);
  } else {
    edit(id);
  }
}

void ServerListModel::edit(const QString& id) { screen_.open(editServerLocation(id)); }

void ServerListModel::connectTo(const QString& id) {
  QCoro::connect(connectToServer(settings_.defaultServerId(), vpn_, id.toStdString()), this,
                 [this](ConnectOutcome outcome) {
                   if (outcome == ConnectOutcome::otherAccount) {
                     screen_.sayKey(QStringLiteral("homeVpnBusyOtherAccount"));
                   } else if (outcome == ConnectOutcome::failed) {
                     screen_.sayKey(QStringLiteral("serversConnectFailed"));
                   }
                 });
}

void ServerListModel::remove(const QString& id) {
  // A failing write is not caught here: it reaches the error log.
  settings_.core().runDetached(settings_.servers().remove(id.toStdString()), "ServerListScreen.delete");
}

}  // namespace ql
