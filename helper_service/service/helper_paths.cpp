#include "helper_service/service/helper_paths.h"

#include "platform/linux/logind_session_launcher.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace ql::helper {
namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

std::string WithoutTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::string DirectoryOf(const std::string& path) { return ql::platform::GetParentDir(path); }

std::string GetHelperDataDir() {
  std::string dir = WithoutTrailingSlash(EnvOr(kDataDirEnvVar, kDefaultDataDir));
  if (::mkdir(dir.c_str(), 0700) == 0) {
    // The umask may have taken bits away but never adds any; make the mode
    // exact so the folder is the service account's alone.
    ::chmod(dir.c_str(), 0700);
  }
  return dir;
}

std::string GetModuleDir() {
  const char* v = std::getenv(kEngineDirEnvVar);
  if (v != nullptr && *v != '\0') return WithoutTrailingSlash(v);
  const std::string exe = ExecutablePath();
  return exe.empty() ? std::string(".") : DirectoryOf(exe);
}

std::string ExecutablePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace ql::helper
