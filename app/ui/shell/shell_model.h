#pragma once

#include "app/core/state/observable.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace ql {

class AppRouter;
struct AppBackHandlerSlot;
class VpnServices;

// What the shell needs of the window around it.
struct ShellHooks {
  // Closes everything shown over the routed pages: dialogs, sheets, menus.
  std::function<void()> closeOverlays;
  // Back on "/" with the tunnel down: the application is left (the desktop
  // window hides to the tray, as its close button does).
  std::function<void()> leaveApplication;
};

// The adaptive shell's view-model ("shell" in QML): the tabs, the one
// highlighted for the router's location, the layout for a width, the step
// to a tab (`goTo`), the bottom bar's swipe and the one Back policy of the
// application.
class ShellModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
  Q_PROPERTY(QVariantList destinations READ destinations CONSTANT)
 public:
  ShellModel(AppRouter& router, AppBackHandlerSlot& backHandler, VpnServices& vpn, Observable<int>& folderResetTick,
             ShellHooks hooks, QObject* parent = nullptr);
  ~ShellModel() override;

  int selectedIndex() const;
  // [{icon, labelKey, location}] in tab order.
  QVariantList destinations() const;

  // "bottomBar" under 720, "rail" from 720, "extendedRail" from 1100.
  Q_INVOKABLE QString layoutFor(qreal width) const;
  // The shell's step to a location: closes what is shown over the pages,
  // pops back to the first page, moves the folder browser back to its root
  // when it is the target, then goes there.
  Q_INVOKABLE void goTo(const QString& location);
  // The tray's jump to the folder browser: the same step without closing
  // what is shown over the pages (an open question keeps waiting for its
  // answer).
  void goToFolderBrowser();
  Q_INVOKABLE void select(int index);
  // The end of a horizontal drag in the bottom-bar layout, in px/s.
  Q_INVOKABLE void swipe(qreal velocity);
  // Every Back request (the Back key, Alt+Left, the mouse's back button):
  // the registered handler first; on "/" with the tunnel up the window goes
  // to the background, with it down the application is left; anywhere else
  // Home.
  Q_INVOKABLE void back();

 signals:
  void selectedIndexChanged();

 private:
  void showFirstPageOf(const QString& location);

  AppRouter& router_;
  AppBackHandlerSlot& backHandler_;
  VpnServices& vpn_;
  Observable<int>& folderResetTick_;
  ShellHooks hooks_;
};

}  // namespace ql
