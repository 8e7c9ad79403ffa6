#pragma once
// The helper program's entry: picks its role from the exact first argument.
//   (none)          run as the service (systemd starts it this way)
//   console         the same server in the foreground; SIGINT/SIGTERM stop it
//   install         register and start the systemd service
//   uninstall       stop and remove it
//   update-runner   check and run a downloaded installer, then relaunch the
//                   desktop host (started by the service, from a private copy)
//   --version       print the version

namespace ql::helper {

int HelperMain(int argc, char** argv);

// Serves the control socket until SIGINT or SIGTERM, which act as the
// service's stop control. Returns the exit code.
int RunServerUntilSignalled();

}  // namespace ql::helper
