#pragma once
// UserSessionLauncher through systemd-logind: the session that is active on
// the console seat names the user, and runuser starts the program as that
// user. Both tools are run with argument vectors, never through a shell.

#include "platform/user_session_launcher.h"

#include <string>
#include <vector>

namespace ql::platform {

class LogindSessionLauncher : public UserSessionLauncher {
 public:
  struct Options {
    std::string loginctl = "/usr/bin/loginctl";
    std::string runuser = "/usr/sbin/runuser";
    std::string seat = "seat0";             // the physical console
    std::string runtimeRoot = "/run/user";  // per-user runtime folders
    int queryLimitMs = 10000;               // a hung logind never blocks the caller longer
  };

  LogindSessionLauncher() = default;
  explicit LogindSessionLauncher(Options options) : options_(std::move(options)) {}

  // Looks up the seat's active session; a session of class "user" with a
  // user name gives `runuser -u <name> -- <program>` started in the program's
  // folder, in a session of its own, with an environment made for that user
  // (runtime folder, session bus, display) instead of the caller's.
  bool LaunchInUserSession(const std::string& program) override;

 private:
  Options options_;
};

// The program's folder: everything before its last '/', "/" for a file in
// the root, "." without any '/'.
std::string GetParentDir(const std::string& path);

}  // namespace ql::platform
