#pragma once

#include "app/features/applock/app_lock_gate_model.h"
#include "app/features/applock/app_lock_settings_model.h"
#include "app/features/applock/pin_dialogs.h"
#include "app/ui/shell/screen_registry.h"

#include <QObject>
#include <QPointer>
#include <QQuickWidget>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ql {

class ErrorLog;
class LocalizationScope;
class TimerSource;

// The QML singleton `AppLock` (Quillon.AppLock): one per engine, the lock's
// two view-models of the view while an AppLockScreens is over it, else null:
// - `gate` for the gate that wraps everything the user works with
//   (AppLockGate { gate: AppLock.gate; content: Component { ... } });
// - `settings`, the lock settings model (the page at "/app-lock" gets it
//   from appLockSettingsScreen: AppLockSettingsPage { viewModel: ... }).
class AppLockViews : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppLock)
  QML_SINGLETON
  Q_PROPERTY(ql::AppLockGateModel* gate READ gate NOTIFY changed)
  Q_PROPERTY(ql::AppLockSettingsModel* settings READ settings NOTIFY changed)
 public:
  static AppLockViews* of(QQmlEngine& engine);
  static AppLockViews* create(QQmlEngine* engine, QJSEngine*);
  // For engineSingleton only (`of`).
  explicit AppLockViews(QObject* parent) : QObject(parent) {}

  AppLockGateModel* gate() const { return gate_; }
  AppLockSettingsModel* settings() const { return settings_; }
  void set(AppLockGateModel* gate, AppLockSettingsModel* settings);

 signals:
  void changed();

 private:
  QPointer<AppLockGateModel> gate_;
  QPointer<AppLockSettingsModel> settings_;
};

// The app lock's part of the application's view: what the shell wires in,
// over the view that shows the application's screens. Made once the lock
// exists and before the view loads its QML, it publishes its two view-models
// in the view's `AppLock` singleton. It follows the view's window: minimising
// it or hiding it to the tray locks (with a PIN), coming back counts as
// activity. Going before the view, it takes its view-models out of it.
//   AppLockScreens lockScreens(controller, rootView, rootView.localization(), {errorLog});
class AppLockScreens final : public QObject {
  Q_OBJECT
 public:
  struct Options {
    // Where failed settings writes are recorded.
    std::weak_ptr<ErrorLog> errors;
    // Qt timers when empty.
    TimerSource* timers = nullptr;
    // The view's window when empty.
    AppLifecycle* lifecycle = nullptr;
  };

  AppLockScreens(AppLockController& controller, QQuickWidget& view, LocalizationScope& texts, Options options,
                 QObject* parent = nullptr);
  ~AppLockScreens() override;

  AppLockGateModel& gate() { return *gate_; }
  AppLockSettingsModel& settings() { return *settings_; }

 private:
  QPointer<QQuickWidget> view_;
  std::unique_ptr<AppLifecycle> ownLifecycle_;
  ViewPinDialogs dialogs_;
  std::unique_ptr<AppLockGateModel> gate_;
  std::unique_ptr<AppLockSettingsModel> settings_;
};

// The page of "/app-lock": AppLockSettingsPage over the view's lock
// settings model, which the page binds but does not own (it lives as long as
// the view).
ScreenPage appLockSettingsScreen(AppLockSettingsModel& settings);
// What a program registers for "/app-lock" to offer the page: the view
// (RootView::showShell) replaces it by `appLockSettingsScreen` over its own
// model. Shown unbound, it is the route's placeholder.
ScreenPage offerAppLockSettings(const RouteMatch& match);

}  // namespace ql
