#pragma once
// The desktop host's start-up: one host per user, the main window with the
// application's root widget, the event loop until the quit request.

#include "host/main_window.h"

namespace ql::host {

// Returns the process exit code: 0 after a quit or when another host runs
// (it is asked to show its window), 1 when the window cannot be opened.
int HostMain(int argc, char** argv, AppRootFactory appRoot);

}  // namespace ql::host
