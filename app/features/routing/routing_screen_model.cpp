#include "app/features/routing/routing_screen_model.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/providers/settings_services.h"
#include "app/core/state/error_log.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/features/routing/route_picks.h"
#include "app/features/routing/routing_rows.h"
#include "app/ui/shell/routes.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

#include <optional>

namespace ql {

namespace {

QCoro::Task<std::vector<InstalledApp>> loadPrograms(DeviceFace* host, bool includeSystem) {
  std::vector<InstalledApp> apps = co_await host->getInstalledApps(includeSystem);
  co_return apps;
}

// The icon text; none when the host has none or the call failed.
QCoro::Task<QString> iconOf(DeviceFace* host, QString packageName) {
  QString icon;
  try {
    icon = (co_await host->getAppIcon(packageName)).value_or(QString());
  } catch (...) {
    icon.clear();
  }
  co_return icon;
}

enum class ChoiceOutcome { done, storeFailed, reconnectFailed };

// Stores the rule change, then re-applies a running tunnel; failures are
// recorded, and the message says which step failed.
QCoro::Task<std::pair<ChoiceOutcome, QString>> applyChoice(RoutingRulesNotifier* rules, VpnController* vpn,
                                                           ErrorLog* log, RuleChange change) {
  std::exception_ptr failure;
  try {
    if (change.kind == RuleChange::Kind::remove) {
      co_await rules->remove(change.rule.packageName);
    } else {
      co_await rules->upsert(change.rule);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log->record("RoutingScreen._onChanged", failure);
    co_return std::pair{ChoiceOutcome::storeFailed, QStringLiteral("fbOpFailed")};
  }
  const TaskFailure reapplied = co_await recordFailure(vpn->reapplyIfActive(), *log, "RoutingScreen.reapplyIfActive");
  if (reapplied) co_return std::pair{ChoiceOutcome::reconnectFailed, reconnectFailureKey(reapplied.error)};
  co_return std::pair{ChoiceOutcome::done, QString()};
}

}  // namespace

RoutingScreenModel::RoutingScreenModel(SettingsServices& settings, VpnController& vpn, QObject* parent)
    : QAbstractListModel(parent), settings_(settings), vpn_(vpn) {
  DeviceFace* host = &settings_.core().vpnPlatformChannel();
  installed_ = std::make_unique<AsyncCell<std::vector<InstalledApp>>>(
      [this, host] { return loadPrograms(host, includeSystem_); }, Disposal::whenUnwatched);
  subs_.push_back(settings_.routingRules().watch([this](const auto&, const auto&) { rebuild(); }));
  subs_.push_back(settings_.servers().state().subscribe([this](const auto&, const auto&) { emit choicesChanged(); }));
  subs_.push_back(installed_->watch([this](const auto&) { rebuild(); }));
  if (settings_.servers().state().get().status == ServersNotifier::State::Status::loading) {
    settings_.core().runDetached(settings_.servers().build(), "RoutingScreen.load");
  }
  rebuild();
}

RoutingScreenModel::~RoutingScreenModel() {
  // Nothing may reach the model while its holders go.
  subs_.clear();
}

void RoutingScreenModel::rebuild() {
  rules_ = settings_.routingRules().value();
  const auto& state = installed_->state();
  beginResetModel();
  if (state.isReady() && state.value) {
    rows_ = routingScreenRows(*state.value, rules_, query_);
  } else {
    rows_.clear();
  }
  endResetModel();
  emit listChanged();
}

QString RoutingScreenModel::listState() const { return installedListState(installed_->state().status); }

QString RoutingScreenModel::errorText() const {
  const auto& state = installed_->state();
  if (!state.hasError()) return {};
  return QString::fromStdString(describeError(state.error));
}

void RoutingScreenModel::setQuery(const QString& text) {
  if (text == query_) return;
  query_ = text;
  emit queryChanged();
  rebuild();
}

void RoutingScreenModel::setIncludeSystem(bool on) {
  if (on == includeSystem_) return;
  includeSystem_ = on;
  emit includeSystemChanged();
  // Watched, so the host is asked again at once (the list shows loading).
  installed_->invalidate();
}

QVariantList RoutingScreenModel::choices() const {
  auto entry = [](const QString& value, const QString& key, const QString& text) {
    return QVariantMap{
        {QStringLiteral("value"), value}, {QStringLiteral("labelKey"), key}, {QStringLiteral("labelText"), text}};
  };
  QVariantList out{entry(QString::fromLatin1(kChoiceDefault), QStringLiteral("routingMain"), {}),
                   entry(QString::fromLatin1(kChoiceDirect), QStringLiteral("routingDirect"), {}),
                   entry(QString::fromLatin1(kChoiceBlock), QStringLiteral("routingBlock"), {})};
  const auto& list = settings_.servers().state().get();
  if (list.value) {
    for (const Server& s : *list.value) {
      out.push_back(entry(QString::fromLatin1(kChoiceServerPrefix) + QString::fromStdString(s.id()), {},
                          QString::fromStdString(s.name())));
    }
  }
  return out;
}

int RoutingScreenModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant RoutingScreenModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const InstalledApp& app = rows_[std::size_t(index.row())];
  switch (role) {
    case PackageNameRole:
      return app.packageName;
    case AppNameRole:
      return app.appName;
    case UidRole:
      return qint64(app.uid);
    case ChoiceRole:
      return ruleChoice(ruleOf(rules_, app.packageName));
    case IconRole:
      return icons_.value(app.packageName);
    default:
      return {};
  }
}

QHash<int, QByteArray> RoutingScreenModel::roleNames() const {
  return {{PackageNameRole, "packageName"},
          {AppNameRole, "appName"},
          {UidRole, "uid"},
          {ChoiceRole, "choice"},
          {IconRole, "icon"}};
}

void RoutingScreenModel::choose(const QString& packageName, const QString& value) {
  const auto it =
      std::find_if(rows_.begin(), rows_.end(), [&](const InstalledApp& app) { return app.packageName == packageName; });
  if (it == rows_.end()) return;
  const std::optional<RuleChange> change = ruleChangeFor(*it, value);
  if (!change) return;
  QCoro::connect(applyChoice(&settings_.routingRules(), &vpn_, &settings_.core().errorLog(), *change), this,
                 [this](const std::pair<ChoiceOutcome, QString>& outcome) {
                   if (outcome.first == ChoiceOutcome::storeFailed) {
                     // The rule list the drop-down shows is still the stored one.
                     rebuild();
                   }
                   if (!outcome.second.isEmpty()) screen_.sayKey(outcome.second);
                 });
}

void RoutingScreenModel::requestIcon(const QString& packageName) {
  if (packageName.isEmpty() || iconsAsked_.contains(packageName)) return;
  iconsAsked_.insert(packageName);
  QCoro::connect(iconOf(&settings_.core().vpnPlatformChannel(), packageName), this,
                 [this, packageName](const QString& icon) { iconArrived(packageName, icon); });
}

void RoutingScreenModel::iconArrived(const QString& packageName, const QString& icon) {
  if (icon.isEmpty()) return;
  icons_.insert(packageName, icon);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].packageName == packageName) {
      const QModelIndex at = index(int(i));
      emit dataChanged(at, at, {IconRole});
    }
  }
}

void RoutingScreenModel::openSplitTunnel() { screen_.open(QString::fromLatin1(route::kSplitTunneling)); }

}  // namespace ql
