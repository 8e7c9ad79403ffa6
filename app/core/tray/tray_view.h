#pragma once

#include <QString>

#include <functional>

namespace ql {

// What the tray bridge and the quick actions need of the application's
// window. The root view fills it in once the shell shows; until then every
// hook is empty, and the bridge and the actions treat the window as absent.
struct TrayViewHooks {
  // Whether the routed pages exist (the shell is shown).
  std::function<bool()> hasPages;
  // Replaces the shown snack bar with one holding the text.
  std::function<void(const QString&)> showSnackBar;
  // Goes to the folder browser, back to its root (over the shell's page
  // stack popped to its first page).
  std::function<void()> goToFolderBrowser;
  // Paints the window's current content at once (the host shows the window
  // before it sends "activateSlot").
  std::function<void()> forceRedraw;
};

}  // namespace ql
