/*
 * Implements the desktop services on Linux with /proc, the password database, Qt dialogs and
 * desktop entry files. Autostart and link handling share one path: find the program's path, build
 * the entry text, then have the platform helper write it. Failures come back as empty results,
 * false or silence rather than as exceptions from the file system calls, which take an error code.
 */
#include "host/application/host_platform.h"
#include "platform/desktop_entry.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <set>
#include <unistd.h>

namespace ql::host {
namespace {

namespace fs = std::filesystem;

std::string autostartDirFromEnv() {
  const char* cfg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require, and the folder
  // under HOME is used instead.
  if (cfg != nullptr && cfg[0] == '/') return std::string(cfg) + "/autostart";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/autostart";
}

class LinuxHostPlatform : public HostPlatform {
 public:
  explicit LinuxHostPlatform(LinuxHostPlatformOptions o) : o_(std::move(o)) {}

  void setAutostart(bool enabled) override {
    const std::string dir = o_.autostartDir.empty() ? autostartDirFromEnv() : o_.autostartDir;
    const std::string file = dir + "/" + kAutostartFileName;
    std::error_code ec;
    if (!enabled) {
      // Removing an entry that does not exist is not an error, so disabling twice is harmless;
      // real failures end up in ec and are dropped.
      fs::remove(file, ec);
      return;
    }
    std::string program = o_.programPath;
    // With no configured path the entry names the running executable. If the link cannot be read,
    // ec is set and nothing is written below.
    if (program.empty()) program = fs::read_symlink("/proc/self/exe", ec).string();
    auto entry = AutostartEntry(program);
    if (ec || !entry) return;
    // A file that differs (a user's "disabled" record) is written anew.
    (void)platform::WriteDesktopEntryFile(file, *entry);
  }

  std::optional<std::string> machineId() override {
    std::ifstream in(o_.machineIdPath);
    std::string id;
    if (!in || !std::getline(in, id)) return std::nullopt;
    while (!id.empty() && (id.back() == ' ' || id.back() == '\r' || id.back() == '\t')) id.pop_back();
    // Only the first line counts; one holding nothing but blanks is trimmed to nothing and
    // reported as no identifier.
    if (id.empty()) return std::nullopt;
    return id;
  }

  std::vector<std::string> runningApps() override {
    // The set both sorts and removes duplicates: ten processes of one program give one name.
    std::set<std::string> names;
    DIR* d = ::opendir(o_.procRoot.c_str());
    if (d == nullptr) return {};
    while (dirent* e = ::readdir(d)) {
      std::string pid = e->d_name;
      // Process folders are the ones named entirely in digits; "self" or "meminfo" is passed over.
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      // Kernel threads have no program file, and other accounts' processes
      // cannot be read: both are skipped.
      std::error_code ec;
      std::string exe = fs::read_symlink(o_.procRoot + "/" + pid + "/exe", ec).string();
      if (ec || exe.empty()) continue;
      // Linux adds this suffix to the link once the program's file has been unlinked, for instance
      // by an upgrade while it runs. "/usr/bin/foo (deleted)" is cut back to "/usr/bin/foo" and
      // listed as "foo".
      constexpr std::string_view kDeleted = " (deleted)";
      if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
      std::string name = fs::path(exe).filename().string();
      if (name.empty() || name == "System" || name == "Registry" || name == "Idle") continue;
      names.insert(name);
    }
    ::closedir(d);
    return {names.begin(), names.end()};
  }

  std::string systemUserName() override {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* out = nullptr;
    // A missing account is reported as return value 0 with a null out, so both are tested. The
    // name points into buf and must be copied into the returned string before buf is destroyed.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &out) != 0 || out == nullptr || out->pw_name == nullptr)
      return {};
    return out->pw_name;
  }

  std::optional<std::string> pickProgram() override {
    // Blocks until the dialog is closed; cancelling gives an empty path, which becomes none.
    QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), "Выберите программу", QString(),
                                                "Программы (*.exe);;Все файлы (*)");
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  }

  void openUrl(const std::string& url) override { QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); }

 private:
  LinuxHostPlatformOptions o_;
};

}  // namespace

std::optional<std::string> AutostartEntry(const std::string& programPath) {
  const auto exec = platform::DesktopExecValue({programPath});
  if (programPath.empty() || !exec) return std::nullopt;
  return platform::DesktopEntryText(
      {{"Type", "Application"}, {"Name", "Quillon Link"}, {"Exec", *exec}, {"X-GNOME-Autostart-enabled", "true"}});
}

std::optional<std::string> LinkHandlerEntry(const std::string& programPath) {
  // The field code is passed apart from the program path, so that it can stand as an argument of
  // its own for the desktop to replace with the link.
  const auto exec = platform::DesktopExecValue({programPath}, "%u");
  if (programPath.empty() || !exec) return std::nullopt;
  return platform::DesktopEntryText({{"Type", "Application"},
                                     {"Name", "Quillon Link"},
                                     {"Exec", *exec},
                                     {"Icon", "quilvpn"},
                                     {"NoDisplay", "true"},
                                     {"Terminal", "false"},
                                     {"MimeType", std::string("x-scheme-handler/") + kLinkScheme + ";"}});
}

bool RegisterLinkHandler(const std::string& programPath, const std::string& appsDir) {
  std::string program = programPath;
  std::error_code ec;
  if (program.empty()) program = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  const auto entry = LinkHandlerEntry(program);
  if (ec || !entry) return false;
  const std::string dir = appsDir.empty() ? platform::UserApplicationsDir() : appsDir;
  // Only a newly written entry goes on to the cache refresh; an unchanged one returns early, so
  // ordinary starts launch no extra process.
  switch (platform::WriteDesktopEntryFile(dir + "/" + kLinkHandlerFileName, *entry)) {
    case platform::DesktopEntryWrite::unchanged:
      return true;
    case platform::DesktopEntryWrite::failed:
      return false;
    case platform::DesktopEntryWrite::written:
      break;
  }
  // The desktop finds the handlers of a scheme in the folder's cache.
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
  // Started detached and not waited for. The result is true even when the tool is missing or
  // fails, since the entry itself has been written.
  if (!tool.isEmpty()) QProcess::startDetached(tool, {QStringLiteral("-q"), QString::fromStdString(dir)});
  return true;
}

std::unique_ptr<HostPlatform> MakeLinuxHostPlatform(LinuxHostPlatformOptions options) {
  return std::make_unique<LinuxHostPlatform>(std::move(options));
}

}  // namespace ql::host
