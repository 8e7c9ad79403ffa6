#include "app/features/split_tunnel/mock_location_model.h"

#include "app/core/mock_location/mock_location_controller.h"
#include "app/core/mock_location/mock_location_services.h"
#include "app/core/mock_location/mock_places.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QVariantMap>

namespace ql {

namespace {

QCoro::Task<bool> checkHost(MockLocationController& controller) {
  const bool available = co_await controller.isAvailable();
  try {
    co_await controller.reconcile();
  } catch (...) {
    // A store that cannot be written: the check still ends.
  }
  co_return available;
}

QCoro::Task<void> ignoreFailure(QCoro::Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // A store that cannot be written keeps the screen as it was.
  }
}

QCoro::Task<bool> startOrFalse(MockLocationController& controller, MockLocation place) {
  bool started = false;
  try {
    started = co_await controller.start(std::move(place));
  } catch (...) {
    // Not started: the caller shows the failure to the user.
  }
  co_return started;
}

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

MockLocationModel::MockLocationModel(MockLocationServices& services, QObject* parent)
    : QObject(parent), services_(services) {
  subs_.push_back(services_.activeMock().watch([this](const auto&, const auto&) {
    emit activeChanged();
    emit favoritesChanged();
  }));
  subs_.push_back(services_.favorites().watch([this](const auto&, const auto&) { emit favoritesChanged(); }));
  if (qGuiApp != nullptr) {
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) recheck();
    });
  }
  recheck();
}

bool MockLocationModel::hasActive() const { return services_.activeMock().value().has_value(); }

QString MockLocationModel::activeName() const {
  const auto& active = services_.activeMock().value();
  return active ? text(active->name) : QString();
}

QString MockLocationModel::activeCoordinates() const {
  const auto& active = services_.activeMock().value();
  return active ? text(active->coordinates()) : QString();
}

QString MockLocationModel::foundName() const { return found_ ? text(found_->name) : QString(); }

QString MockLocationModel::foundCoordinates() const { return found_ ? text(found_->coordinates()) : QString(); }

QVariantList MockLocationModel::favorites() const {
  const auto& active = services_.activeMock().value();
  QVariantList out;
  for (const MockLocation& place : services_.favorites().value()) {
    out << QVariantMap{{QStringLiteral("name"), text(place.name)},
                       {QStringLiteral("coordinates"), text(place.coordinates())},
                       {QStringLiteral("active"), active.has_value() && active->sameSpot(place)}};
  }
  return out;
}

void MockLocationModel::recheck() {
  checking_ = true;
  emit checkChanged();
  QCoro::connect(checkHost(services_.controller()), this, [this](bool available) {
    available_ = available;
    checking_ = false;
    emit checkChanged();
  });
}

void MockLocationModel::search(const QString& query) {
  const QString trimmed = query.trimmed();
  if (trimmed.isEmpty() || searching_) return;
  searching_ = true;
  emit searchChanged();
  QCoro::connect(services_.geocoding().search(trimmed), this, [this](std::optional<MockLocation> place) {
    found_ = std::move(place);
    searching_ = false;
    emit searchChanged();
    if (!found_) screen_.sayKey(QStringLiteral("miscPlaceNotFound"));
  });
}

void MockLocationModel::addFoundToFavorites() {
  if (found_) QCoro::connect(ignoreFailure(services_.favorites().add(*found_)), this, [] {});
}

void MockLocationModel::startFound() {
  if (found_) start(*found_);
}

void MockLocationModel::startFavorite(int index) {
  if (auto place = favoriteAt(index)) start(std::move(*place));
}

void MockLocationModel::removeFavorite(int index) {
  if (auto place = favoriteAt(index)) {
    QCoro::connect(ignoreFailure(services_.favorites().remove(std::move(*place))), this, [] {});
  }
}

void MockLocationModel::start(MockLocation place) {
  const QString name = text(place.name);
  QCoro::connect(startOrFalse(services_.controller(), std::move(place)), this, [this, name](bool started) {
    if (started) {
      screen_.sayKey(QStringLiteral("miscMockEnabled"), name);
    } else {
      screen_.sayKey(QStringLiteral("miscMockSelectProvider"));
      recheck();
    }
  });
}

void MockLocationModel::stop() {
  QCoro::connect(ignoreFailure(services_.controller().stop()), this,
                 [this] { screen_.sayKey(QStringLiteral("miscMockDisabled")); });
}

void MockLocationModel::openDevSettings() {
  QCoro::connect(ignoreFailure(services_.controller().openDevSettings()), this, [] {});
}

std::optional<MockLocation> MockLocationModel::favoriteAt(int index) const {
  const auto& places = services_.favorites().value();
  if (index < 0 || index >= static_cast<int>(places.size())) return std::nullopt;
  return places[static_cast<std::size_t>(index)];
}

}  // namespace ql
