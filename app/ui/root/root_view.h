#pragma once

#include "app/core/i18n/locale_code.h"
#include "app/core/state/observable.h"
#include "app/l10n/catalogue/toolkit_translations.h"
#include "platform/gamepad_buttons.h"

#include <QQuickWidget>

#include <memory>

namespace ql {

class AccountAdoption;
class AccountMenuModel;
class AppLockController;
class AppLockScreens;
class AppRouter;
class AppSession;
class AppTexts;
class DataNoticeModel;
class DeepLinks;
class ErrorReporter;
class GamepadOk;
class LocalizationScope;
class ScreenRegistry;
class ShellModel;
class ViewTexts;

// The application's root view, held by the host's main window: AppRoot.qml
// in a QQuickWidget in the Material style. It carries the view tree's
// catalogue (a LocalizationScope, the QML texts, Qt's own labels) and
// records QML errors through the reporter, whose interface generation drives
// the self-heal. Until `showShell` it shows the green background only.
class RootView : public QQuickWidget {
  Q_OBJECT
 public:
  // `reporter` may be null (nothing recorded, nothing heals).
  RootView(ErrorReporter* reporter, const LocaleCode& language, QWidget* parent = nullptr);
  ~RootView() override;

  LocalizationScope& localization() { return *scope_; }
  AppTexts& texts();
  // The catalogue, Qt's labels and every text the views show switch to
  // `language` (one of the catalogue's).
  void setLanguage(const LocaleCode& language);
  // Shows a message in the window's snack bar.
  void showSnackBar(const QString& message, const QString& action = {});

  // Shows the application over the session behind the session's app lock
  // (its gate in front of everything the user works with, locked when the
  // window is minimised or hidden): the data-collection notice until it is
  // acknowledged, then the shell with the router's pages (each route's page
  // from `screens`, placeholders where none is registered).
  // The view follows the stored language and theme, applies the active
  // account's facts as its record arrives (AccountAdoption) and opens the
  // deep links (`links` may be null). Once per view.
  void showShell(AppSession& session, std::unique_ptr<ScreenRegistry> screens, DeepLinks* links);
  bool shellShown() const { return router_ != nullptr; }
  // The routed pages are shown: the shell is, and no lock hides it.
  bool pagesShown() const;
  AppRouter* router() const { return router_; }
  ShellModel* shell() const { return shell_; }
  DataNoticeModel* dataNotice() const { return notice_; }
  // The account switcher in the shell's app bar.
  AccountMenuModel* accountMenu() const { return accountMenu_; }
  // The lock's gate and settings page models ("appLockGate",
  // "appLockSettings" in the view); null until the shell is shown.
  AppLockScreens* lockScreens() const { return lockScreens_; }

  // Closes everything shown over the routed pages: the view's popups
  // (dialogs, sheets, menus) and the application's open dialog windows.
  void closeOverlays();

  // Takes the game pads' A button (read from `options.folder`) as the
  // remote's OK, while this window is the active one.
  void watchGamepads(GamepadButtonsOptions options = {});

 signals:
  // Back on Home with the tunnel down: the window closes (the host hides
  // it to the tray).
  void leaveRequested();

 protected:
  // Back requests (the Back key, Alt+Left, the mouse's back button) go to
  // the open popup first, then to the shell's Back policy, before any page
  // sees them. They are taken here
  // rather than by a QML shortcut: the view's Qt Quick window is never the
  // focus window inside a QQuickWidget, so window shortcuts never fire.
  // While the lock blocks the application they go to the lock screen,
  // which refuses them.
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void followLanguage(AppSession& session);
  void followTheme(AppSession& session);
  bool backTakenByShell() const;
  // Back concerns the open popup first: the top one closes unless it
  // refuses Escape too, and the pages do not move either way.
  bool backTakenByPopup();
  // Select as the remote's OK key, press and release alike; true when taken.
  bool tvOk(QKeyEvent* event);
  void gamepadOk(GamepadPress press);

  LocalizationScope* scope_;
  ViewTexts* texts_;
  ToolkitTranslations toolkit_;
  std::unique_ptr<ScreenRegistry> screens_;
  AppRouter* router_ = nullptr;
  ShellModel* shell_ = nullptr;
  DataNoticeModel* notice_ = nullptr;
  AccountAdoption* adoption_ = nullptr;
  AccountMenuModel* accountMenu_ = nullptr;
  AppLockController* lock_ = nullptr;
  AppLockScreens* lockScreens_ = nullptr;
  Subscription languageFollow_;
  Subscription themeFollow_;
  Subscription links_;
  GamepadOk* gamepads_ = nullptr;
};

}  // namespace ql
