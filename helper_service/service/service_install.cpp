/*
 * Turns the helper into a systemd service and takes it out again. Installing builds the unit text
 * in memory, compares it with the package's copy, then either relies on that copy or writes its
 * own under /etc, and finally drives systemctl through reload, enable and restart. Uninstalling
 * goes the other way: stop, disable, delete, reload. No state is kept between calls; the system
 * root, the systemctl runner and the message sink all come in with the context, and both commands
 * refuse to start without systemd.
 */
#include "helper_service/service/service_install.h"

#include "common/control_protocol.h"
#include "common/status.h"
#include "common/unique_fd.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ql::helper {
namespace {

std::string Join(const std::string& root, const std::string& path) {
  // Trailing slashes are dropped because each path passed in starts with one: "/" and "/etc/x"
  // give "/etc/x", and "/tmp/t/" gives "/tmp/t/etc/x".
  std::string r = root;
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r + path;
}

// systemd's ExecStart= quoting: inside double quotes a backslash and a double
// quote are escaped with a backslash, and "%" starts a specifier, so it is
// doubled.
std::string QuoteForUnit(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // For example, /opt/50%/a"b comes out as "/opt/50%%/a\"b", with the outer quotes included.
    if (c == '\\' || c == '"') out.push_back('\\');
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The text goes to a temporary file in the same folder and is then renamed over the target, so a
// reader finds either the old unit or the whole new one.
Status WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  ::unlink(tmp.c_str());
  // O_EXCL refuses a name that already exists, which is why a leftover from an interrupted run is
  // unlinked first.
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) return Status::failure(tmp + ": " + std::strerror(errno));
  ::fchmod(fd.get(), 0644);
  Status written;
  // The data is flushed before the rename, so a crash cannot leave the final name pointing at
  // contents that never reached the disk.
  if (!control::WriteAll(fd.get(), text.data(), text.size()) || ::fsync(fd.get()) != 0) {
    written = Status::failure(tmp + ": " + std::strerror(errno));
  }
  fd.reset();
  if (written.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) {
    written = Status::failure(path + ": " + std::strerror(errno));
  }
  // The error text was already captured above, so this unlink may change errno freely.
  if (!written.ok()) ::unlink(tmp.c_str());
  return written;
}

void Say(const ServiceInstallContext& ctx, const std::string& text) {
  if (ctx.report) ctx.report(text);
}

int Systemctl(const ServiceInstallContext& ctx, const std::vector<std::string>& args) {
  return ctx.systemctl ? ctx.systemctl(args) : RunSystemctl(args);
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return false;
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<std::size_t>(n));
    // A unit is a few hundred bytes; anything this large is not ours.
    if (out.size() > 65536) return false;
  }
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link still counts as present and gets cleaned up.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string NoSystemdMessage(const char* action) {
  return std::string(action) +
         ": systemd is not managing this system, so the helper cannot be registered as a service; "
         "run \"quilvpn_helper console\" instead";
}

}  // namespace

std::string BuildServiceUnit(const std::string& executablePath) {
  // A line break would end the ExecStart line and let the rest of the path be read as further unit
  // settings. Callers take the empty result as a refusal.
  if (executablePath.empty() || executablePath.find_first_of("\n\r") != std::string::npos) return {};
  std::string unit;
  unit += "[Unit]\n";
  unit += std::string("Description=") + kServiceDisplayName + "\n";
  unit += "After=network.target\n";
  // Restarts are never given up on; systemd's default would stop after five
  // failures in ten seconds.
  unit += "StartLimitIntervalSec=0\n";
  unit += "\n";
  unit += "[Service]\n";
  unit += "Type=simple\n";
  unit += "ExecStart=" + QuoteForUnit(executablePath) + "\n";
  // A clean exit leaves the service stopped; a crash or an error exit brings it back after
  // RestartSec.
  unit += "Restart=on-failure\n";
  unit += "RestartSec=5\n";
  unit += "\n";
  unit += "[Install]\n";
  unit += "WantedBy=multi-user.target\n";
  return unit;
}

bool SystemdAvailable(const std::string& systemRoot) {
  struct stat st {};
  return ::stat(Join(systemRoot, "/run/systemd/system").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ServiceUnitPath(const std::string& systemRoot) {
  return Join(systemRoot, std::string("/etc/systemd/system/") + kServiceUnit);
}

std::string PackagedServiceUnitPath(const std::string& systemRoot) {
  return Join(systemRoot, std::string("/lib/systemd/system/") + kServiceUnit);
}

int InstallHelperService(const ServiceInstallContext& ctx) {
  if (!SystemdAvailable(ctx.systemRoot)) {
    Say(ctx, NoSystemdMessage("install"));
    return 1;
  }
  const std::string unit = BuildServiceUnit(ctx.executablePath);
  if (unit.empty()) {
    Say(ctx, "install: the helper's path cannot be used in a service unit: " + ctx.executablePath);
    return 1;
  }
  std::string packaged;
  // The comparison is byte for byte, so a package unit that names another executable path, or
  // cannot be read, leads to a copy in /etc.
  const bool packageUnitFits = ReadWholeFile(PackagedServiceUnitPath(ctx.systemRoot), packaged) && packaged == unit;
  if (packageUnitFits) {
    // A copy in /etc (left by an install from another folder) would take
    // precedence over the package's unit and start that other program.
    if (::unlink(ServiceUnitPath(ctx.systemRoot).c_str()) != 0 && errno != ENOENT) {
      Say(ctx, "install: cannot remove " + ServiceUnitPath(ctx.systemRoot) + ": " + std::strerror(errno));
      return 1;
    }
  } else if (Status written = WriteFileAtomically(ServiceUnitPath(ctx.systemRoot), unit); !written.ok()) {
    Say(ctx, "install: cannot write the service unit: " + written.error());
    return 1;
  }
  // systemd works from its loaded units, so it has to reread the files before enable and restart
  // can act on the new text.
  if (Systemctl(ctx, {"daemon-reload"}) != 0) {
    Say(ctx, "install: systemctl daemon-reload failed");
    return 1;
  }
  if (Systemctl(ctx, {"enable", kServiceUnit}) != 0) {
    Say(ctx, std::string("install: systemctl enable ") + kServiceUnit + " failed");
    return 1;
  }
  // restart: a running instance (maybe of an older binary) is stopped and the
  // new one started; a stopped one is simply started.
  if (Systemctl(ctx, {"restart", kServiceUnit}) != 0)
    Say(ctx, std::string("install: the service is installed but did not start; see systemctl status ") + kServiceUnit);
  return 0;
}

int UninstallHelperService(const ServiceInstallContext& ctx) {
  if (!SystemdAvailable(ctx.systemRoot)) {
    Say(ctx, NoSystemdMessage("uninstall"));
    return 1;
  }
  const std::string path = ServiceUnitPath(ctx.systemRoot);
  // Either copy counts as installed. With only the package's unit present, stop and disable still
  // run and the unlink below meets ENOENT, which is accepted.
  if (!Exists(path) && !Exists(PackagedServiceUnitPath(ctx.systemRoot))) return 0;  // not installed
  // Stop without waiting for it, as the service's own stop may take a while.
  Systemctl(ctx, {"--no-block", "stop", kServiceUnit});
  // Disabling comes before the unlink, while systemctl can still read the unit's [Install]
  // section. The exit codes of stop and disable are ignored, so the file is removed even if either
  // fails.
  Systemctl(ctx, {"disable", kServiceUnit});
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    Say(ctx, "uninstall: cannot remove " + path + ": " + std::strerror(errno));
    return 1;
  }
  Systemctl(ctx, {"daemon-reload"});
  return 0;
}

int RunSystemctl(const std::vector<std::string>& args) {
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.emplace_back("systemctl");
  for (const auto& a : args) copies.push_back(a);
  std::vector<char*> argv;
  // The pointers refer into the strings of copies, so they are taken only once that vector is
  // complete, and it must outlive the spawn call.
  for (auto& c : copies) argv.push_back(c.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A systemctl ended by a signal has no exit code and gives -1, which callers treat like any
  // other nonzero result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ql::helper
