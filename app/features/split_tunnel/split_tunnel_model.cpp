#include "app/features/split_tunnel/split_tunnel_model.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/settings/split_tunnel_notifier.h"
#include "app/core/state/error_log.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <exception>

namespace ql {

namespace {

QString describe(const std::exception_ptr& error) { return QString::fromStdString(describeError(error)); }

// The installed programs, or the error's text.
struct InstalledAnswer {
  std::vector<InstalledApp> apps;
  std::optional<QString> error;
};

QCoro::Task<InstalledAnswer> installedApps(DeviceFace& host) {
  InstalledAnswer answer;
  try {
    answer.apps = co_await host.getInstalledApps(true);
  } catch (...) {
    answer.error = describe(std::current_exception());
  }
  co_return answer;
}

// The text of the change's failure; empty when it went through.
QCoro::Task<QString> failureOf(QCoro::Task<void> change) {
  QString text;
  try {
    co_await std::move(change);
  } catch (...) {
    text = describe(std::current_exception());
  }
  co_return text;
}

QCoro::Task<std::optional<InstalledApp>> pickedFromDisk(DeviceFace& host) {
  std::optional<InstalledApp> app;
  try {
    app = co_await host.pickAppFromDisk();
  } catch (...) {
    // A dialog that failed changes nothing, like one that was cancelled.
  }
  co_return app;
}

QCoro::Task<std::optional<QString>> iconOf(DeviceFace& host, QString packageName) {
  std::optional<QString> icon;
  try {
    icon = co_await host.getAppIcon(std::move(packageName));
  } catch (...) {
    // No icon: the row shows the generic one.
  }
  co_return icon;
}

bool contains(const std::vector<InstalledApp>& apps, const QString& packageName) {
  return std::any_of(apps.begin(), apps.end(), [&](const InstalledApp& a) { return a.packageName == packageName; });
}

}  // namespace

// ---- AppPickerModel ----

AppPickerModel::AppPickerModel(DeviceFace& host, const QStringList& selected, QObject* parent)
    : QAbstractListModel(parent), host_(host) {
  for (const QString& p : selected) {
    if (!selected_.contains(p)) selected_.append(p);
  }
  QCoro::connect(installedApps(host_), this, [this](InstalledAnswer answer) {
    if (answer.error) {
      status_ = QStringLiteral("failed");
      errorText_ = *answer.error;
      emit statusChanged();
      return;
    }
    setInstalled(std::move(answer.apps));
  });
}

int AppPickerModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AppPickerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const InstalledApp& app = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case PackageNameRole:
      return app.packageName;
    case AppNameRole:
      return app.appName;
    case CheckedRole:
      return selected_.contains(app.packageName);
    default:
      return {};
  }
}

QHash<int, QByteArray> AppPickerModel::roleNames() const {
  return {{PackageNameRole, "packageName"}, {AppNameRole, "appName"}, {CheckedRole, "checked"}};
}

void AppPickerModel::setQuery(const QString& query) {
  if (query == query_) return;
  query_ = query;
  emit queryChanged();
  rebuild();
}

void AppPickerModel::setChecked(const QString& packageName, bool checked) {
  const bool has = selected_.contains(packageName);
  if (checked == has) return;
  if (checked) {
    selected_.append(packageName);
  } else {
    selected_.removeAll(packageName);
  }
  emit selectionChanged();
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].packageName == packageName) {
      const QModelIndex at = index(static_cast<int>(i));
      emit dataChanged(at, at, {CheckedRole});
    }
  }
}

void AppPickerModel::deselectAll() {
  if (selected_.isEmpty()) return;
  selected_.clear();
  emit selectionChanged();
  if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {CheckedRole});
}

void AppPickerModel::pickFromDisk() {
  // A picker closed meanwhile is gone, and its answer with it.
  QCoro::connect(pickedFromDisk(host_), this, [this](std::optional<InstalledApp> app) {
    if (app) addPicked(*app);
  });
}

void AppPickerModel::setInstalled(std::vector<InstalledApp> apps) {
  installed_ = std::move(apps);
  status_ = QStringLiteral("ready");
  emit statusChanged();
  rebuild();
}

void AppPickerModel::addPicked(const InstalledApp& app) {
  if (!contains(picked_, app.packageName)) picked_.insert(picked_.begin(), app);
  if (!selected_.contains(app.packageName)) {
    selected_.append(app.packageName);
    emit selectionChanged();
  }
  rebuild();
}

void AppPickerModel::rebuild() {
  std::vector<InstalledApp> rows = picked_;
  for (const InstalledApp& app : installed_) {
    if (!contains(picked_, app.packageName)) rows.push_back(app);
  }
  const QString needle = query_.toLower();
  if (!needle.isEmpty()) {
    std::erase_if(rows, [&](const InstalledApp& a) {
      return !a.appName.toLower().contains(needle) && !a.packageName.toLower().contains(needle);
    });
  }
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  emit rowsChanged();
}

// ---- SplitTunnelModel ----

SplitTunnelModel::SplitTunnelModel(SplitTunnelNotifier& notifier, DeviceFace& host, QObject* parent)
    : QObject(parent),
      notifier_(notifier),
      host_(host),
      sub_(notifier.state().subscribe([this](const auto&, const auto&) { emit configChanged(); })) {}

namespace {

SplitTunnelConfig shown(const SplitTunnelNotifier& notifier) {
  // A stored value that cannot be read shows as the default; changing it
  // then fails with the read error (nothing stored is overwritten).
  const auto& state = notifier.state().get();
  return state.value.value_or(SplitTunnelConfig{});
}

}  // namespace

bool SplitTunnelModel::enabled() const { return shown(notifier_).enabled(); }

QString SplitTunnelModel::mode() const {
  const std::string_view name = splitTunnelModeName(shown(notifier_).mode());
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

QStringList SplitTunnelModel::packages() const {
  const SplitTunnelConfig config = shown(notifier_);
  QStringList out;
  for (const auto& p : config.packages()) out << QString::fromStdString(p);
  return out;
}

void SplitTunnelModel::runChange(QCoro::Task<void> change) {
  QCoro::connect(failureOf(std::move(change)), this, [this](QString error) {
    if (!error.isEmpty()) screen_.sayKey(QStringLiteral("serversFileError"), error);
  });
}

void SplitTunnelModel::setEnabled(bool enabled) { runChange(notifier_.setEnabled(enabled)); }

void SplitTunnelModel::setMode(const QString& mode) {
  runChange(notifier_.setMode(mode == QLatin1String("include") ? SplitTunnelMode::include : SplitTunnelMode::exclude));
}

void SplitTunnelModel::removePackage(const QString& packageName) {
  runChange(notifier_.removePackage(packageName.toStdString()));
}

void SplitTunnelModel::clear() { runChange(notifier_.clear()); }

void SplitTunnelModel::openPicker() {
  if (picker_) picker_->deleteLater();
  picker_ = new AppPickerModel(host_, packages(), this);
  emit pickerChanged();
}

void SplitTunnelModel::closePicker(bool done) {
  if (!picker_) return;
  if (done) {
    std::vector<std::string> chosen;
    for (const QString& p : picker_->selected()) chosen.push_back(p.toStdString());
    runChange(notifier_.setPackages(std::move(chosen)));
  }
  picker_->deleteLater();
  picker_ = nullptr;
  emit pickerChanged();
}

void SplitTunnelModel::requestIcon(const QString& packageName) {
  QCoro::connect(iconOf(host_, packageName), this, [this, packageName](std::optional<QString> icon) {
    if (icon && !icon->isEmpty()) emit iconReady(packageName, *icon);
  });
}

}  // namespace ql
