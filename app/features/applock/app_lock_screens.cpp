#include "app/features/applock/app_lock_screens.h"

#include "app/ui/kit/engine_singleton.h"

#include <QQmlEngine>

namespace ql {

AppLockViews* AppLockViews::of(QQmlEngine& engine) { return engineSingleton<AppLockViews>(engine); }

AppLockViews* AppLockViews::create(QQmlEngine* engine, QJSEngine*) { return of(*engine); }

void AppLockViews::set(AppLockGateModel* gate, AppLockSettingsModel* settings) {
  gate_ = gate;
  settings_ = settings;
  emit changed();
}

AppLockScreens::AppLockScreens(AppLockController& controller, QQuickWidget& view, LocalizationScope& texts,
                               Options options, QObject* parent)
    : QObject(parent), view_(&view), dialogs_(&view) {
  AppLifecycle* lifecycle = options.lifecycle;
  if (lifecycle == nullptr) {
    ownLifecycle_ = std::make_unique<WindowLifecycle>(&view);
    lifecycle = ownLifecycle_.get();
  }
  AppLockGateModel::Options gateOptions;
  gateOptions.timers = options.timers;
  gateOptions.lifecycle = lifecycle;
  gate_ = std::make_unique<AppLockGateModel>(controller, texts, gateOptions);
  AppLockSettingsModel::Options settingsOptions;
  settingsOptions.errors = options.errors;
  settings_ = std::make_unique<AppLockSettingsModel>(controller, dialogs_, texts, settingsOptions);
  AppLockViews::of(*view.engine())->set(gate_.get(), settings_.get());
}

AppLockScreens::~AppLockScreens() {
  if (view_) AppLockViews::of(*view_->engine())->set(nullptr, nullptr);
}

ScreenPage appLockSettingsScreen(AppLockSettingsModel& settings) {
  // Not the page's to own: an initial property, not the screen's view-model.
  return {QUrl(QStringLiteral("qrc:/Quillon/AppLock/AppLockSettingsPage.qml")),
          nullptr,
          {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&settings)}}};
}

ScreenPage offerAppLockSettings(const RouteMatch& match) { return placeholderPage(match); }

}  // namespace ql
