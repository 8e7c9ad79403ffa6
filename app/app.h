#pragma once

namespace ql {

// Entry of the application library, called by the desktop host once its
// window system is up. Returns the process exit code.
int runApplication(int argc, char** argv);

}  // namespace ql
