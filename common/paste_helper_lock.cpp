#include "common/paste_helper_lock.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {
namespace {

bool isDirectory(const char* path) {
  struct stat st {};
  return path != nullptr && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string pasteHelperWatchLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (isDirectory(runtime)) return std::string(runtime) + "/ql_paste_helper-watch.lock";
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = isDirectory(tmp) ? std::string(tmp) : std::string("/tmp");
  dir += "/ql_paste_helper-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  return dir + "/watch.lock";
}

std::optional<pid_t> runningPasteHelperWatcher(const std::string& lockPath) {
  std::ifstream in(lockPath);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  if (line.empty() || line.size() > 10 || line.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const long pid = std::strtol(line.c_str(), nullptr, 10);
  if (pid <= 0) return std::nullopt;
  // EPERM: the process exists but belongs to someone else; it still holds
  // the lock.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return std::nullopt;
  return static_cast<pid_t>(pid);
}

}  // namespace ql
