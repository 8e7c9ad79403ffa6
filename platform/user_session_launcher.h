#pragma once
// Starting a program as the user who sits at the machine's console, from a
// privileged process (the update runner relaunches the desktop host this way
// after an installation).

#include <string>

namespace ql::platform {

class UserSessionLauncher {
 public:
  virtual ~UserSessionLauncher() = default;

  // Starts `program` (an absolute path, no arguments) as the user of the
  // active local session, in the program's own folder and with that user's
  // environment rather than the caller's. Returns whether the process was
  // started; false when nobody is signed in at the console.
  virtual bool LaunchInUserSession(const std::string& program) = 0;
};

}  // namespace ql::platform
