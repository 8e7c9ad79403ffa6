#include "app/features/routing/ru_apps_model.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/providers/settings_services.h"
#include "app/core/routing/routing_lists.h"
#include "app/core/vpn_control/ru_apps_bypass_notifier.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "app/features/routing/route_picks.h"
#include "app/features/routing/routing_rows.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>

#include <algorithm>
#include <optional>

namespace ql {

namespace {

// The host's programs by name. The channel's own rule makes a host without
// the method an empty list; every other failure fails the list.
QCoro::Task<std::vector<InstalledApp>> loadProgramsByName(DeviceFace* host) {
  std::vector<InstalledApp> apps = co_await host->getInstalledApps(false);
  co_return sortedByName(std::move(apps));
}

// The program chosen in the host's file dialog; none when cancelled, when
// the host has no dialog, or when the call failed (recorded).
QCoro::Task<std::optional<InstalledApp>> programFromDisk(DeviceFace* host, ErrorLog* log) {
  std::optional<InstalledApp> app;
  try {
    app = co_await host->pickAppFromDisk();
  } catch (...) {
    log->record("RuAppsSheet._pickFromDisk", std::current_exception());
  }
  co_return app;
}

// The automatic computation's count; -1 also when it failed (recorded).
QCoro::Task<int> recomputedCount(RuAppsBypassNotifier* apps, ErrorLog* log) {
  int count = -1;
  try {
    count = co_await apps->recompute();
  } catch (...) {
    log->record("RuAppsSheet._recompute", std::current_exception());
    count = -1;
  }
  co_return count;
}

}  // namespace

RuAppsModel::RuAppsModel(SettingsServices& settings, RuAppsBypassNotifier& apps, VpnController& vpn, QObject* parent)
    : QObject(parent), settings_(settings), apps_(apps), vpn_(vpn) {
  DeviceFace* host = &settings_.core().vpnPlatformChannel();
  installed_ = std::make_unique<AsyncCell<std::vector<InstalledApp>>>([host] { return loadProgramsByName(host); },
                                                                      Disposal::whenUnwatched);
  subs_.push_back(apps_.watch([this](const auto&, const auto&) { refresh(); }));
  subs_.push_back(settings_.ruRouteTarget().watch([this](const auto&, const auto&) { emit explanationChanged(); }));
  subs_.push_back(installed_->watch([this](const auto&) { refresh(); }));
  refresh();
}

RuAppsModel::~RuAppsModel() {
  // The subscriptions go before the holder they watch.
  subs_.clear();
}

QString RuAppsModel::explanationKey() const {
  return settings_.ruRouteTarget().value() == kRuTargetDirect ? QStringLiteral("routingRuAppsDirect")
                                                              : QStringLiteral("routingRuAppsFollowsServer");
}

QString RuAppsModel::listState() const { return installedListState(installed_->state().status); }

bool RuAppsModel::isTicked(const QString& packageName) const {
  const std::vector<std::string>& effective = apps_.value();
  return std::find(effective.begin(), effective.end(), packageName.toStdString()) != effective.end();
}

QVariantList RuAppsModel::rows() const {
  QVariantList out;
  for (const InstalledApp& app : rows_) {
    out.push_back(QVariantMap{{QStringLiteral("packageName"), app.packageName},
                              {QStringLiteral("appName"), app.appName},
                              {QStringLiteral("uid"), qint64(app.uid)},
                              {QStringLiteral("ticked"), isTicked(app.packageName)}});
  }
  return out;
}

void RuAppsModel::refresh() {
  const auto& state = installed_->state();
  std::optional<std::vector<InstalledApp>> listed;
  if (state.isReady() && state.value) listed = *state.value;
  const ShownText summary = ruAppsSummary(apps_.value(), listed);
  if (!(summary == summary_)) {
    summary_ = summary;
    emit summaryChanged();
  }
  rows_ = ruAppsSheetRows(picked_, listed.value_or(std::vector<InstalledApp>{}), query_);
  emit rowsChanged();
}

void RuAppsModel::setQuery(const QString& text) {
  const QString lowered = text.toLower();
  if (lowered == query_) return;
  query_ = lowered;
  refresh();
}

void RuAppsModel::setBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  emit busyChanged();
}

void RuAppsModel::openSheet() {
  ++sheet_;
  picked_.clear();
  query_.clear();
  setBusy(false);
  sheetOpen_ = true;
  emit sheetOpenChanged();
  refresh();
}

void RuAppsModel::sheetClosed() {
  if (!sheetOpen_) return;
  ++sheet_;
  sheetOpen_ = false;
  picked_.clear();
  query_.clear();
  setBusy(false);
  emit sheetOpenChanged();
  refresh();
  QCoro::connect(recordFailure(vpn_.reapplyIfActive(), settings_.core().errorLog(), "RuAppsSection._open"), this,
                 [this](const TaskFailure& failure) {
                   if (failure) screen_.sayKey(reconnectFailureKey(failure.error));
                 });
}

const InstalledApp* RuAppsModel::find(const QString& packageName) const {
  for (const std::vector<InstalledApp>* list : {&picked_, &rows_}) {
    for (const InstalledApp& app : *list) {
      if (app.packageName == packageName) return &app;
    }
  }
  const auto& state = installed_->state();
  if (state.value) {
    for (const InstalledApp& app : *state.value) {
      if (app.packageName == packageName) return &app;
    }
  }
  return nullptr;
}

void RuAppsModel::toggle(const QString& packageName, bool ticked) {
  if (packageName.isEmpty()) return;
  if (ticked) {
    settings_.core().runDetached(apps_.removeApp(packageName.toStdString()), "RuAppsSheet._toggle");
    return;
  }
  const InstalledApp* app = find(packageName);
  const std::int64_t uid = app ? app->uid : 0;
  settings_.core().runDetached(apps_.addApp(packageName.toStdString(), uid), "RuAppsSheet._toggle");
}

void RuAppsModel::pickFromDisk() {
  const std::uint64_t sheet = sheet_;
  QCoro::connect(programFromDisk(&settings_.core().vpnPlatformChannel(), &settings_.core().errorLog()), this,
                 [this, sheet](std::optional<InstalledApp> app) {
                   if (!app || !sheetOpen_ || sheet != sheet_) return;
                   const bool known = std::any_of(picked_.begin(), picked_.end(), [&](const InstalledApp& p) {
                     return p.packageName == app->packageName;
                   });
                   if (!known) {
                     picked_.insert(picked_.begin(), *app);
                     refresh();
                   }
                   // Also when it was picked or selected already.
                   settings_.core().runDetached(apps_.addApp(app->packageName.toStdString(), app->uid),
                                                "RuAppsSheet._pickFromDisk");
                 });
}

void RuAppsModel::recompute() {
  if (busy_ || !sheetOpen_) return;
  setBusy(true);
  const std::uint64_t sheet = sheet_;
  QCoro::connect(recomputedCount(&apps_, &settings_.core().errorLog()), this, [this, sheet](int count) {
    if (!sheetOpen_ || sheet != sheet_) return;
    setBusy(false);
    if (count < 0) {
      screen_.sayKey(QStringLiteral("routingFailedAnalyzeApps"));
    } else {
      emit foundAppsMessage(count);
    }
  });
}

}  // namespace ql
