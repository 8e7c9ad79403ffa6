#pragma once
// The desktop host's start-up: one host per user, the main window with the
// application's root widget, the event loop until the quit request.

#include "host/application/host_application.h"
#include "host/application/main_window.h"

#include <optional>
#include <string>

namespace ql::host {

// Returns the process exit code: 0 after a quit or when another host runs
// (it is asked to show its window), 1 when the window cannot be opened.
// `onUiFailure` receives exceptions that escaped event handlers.
int HostMain(int argc, char** argv, AppRootFactory appRoot, UiFailureHook onUiFailure = {});

// The Qt platform the host asks for, from $QT_QPA_PLATFORM, $DISPLAY and
// $WAYLAND_DISPLAY (null: unset): "xcb" when the session offers both X11
// and Wayland and nobody chose, since only X11 lets the floating buttons
// place themselves and stay on top; otherwise none (Qt's own choice).
std::optional<std::string> PreferredQtPlatform(const char* qpaPlatform, const char* display,
                                               const char* waylandDisplay);

}  // namespace ql::host
