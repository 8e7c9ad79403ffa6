#include "app/core/desktop/desktop_share_target.h"

#include "platform/desktop_entry.h"

#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace ql {
namespace {

constexpr char kVerbText[] = "Отправить в Quillon Link";
constexpr char kSendToText[] = "Отправить в Quillon";
constexpr char kIcon[] = "quilvpn";

bool writeExecutable(const std::string& path, const std::string& text) {
  if (platform::WriteDesktopEntryFile(path, text) == platform::DesktopEntryWrite::failed) return false;
  return ::chmod(path.c_str(), 0755) == 0;
}

}  // namespace

std::string shellSingleQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string DesktopShareTarget::dataDir() const {
  if (!places_.dataDir.empty()) return places_.dataDir;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share";
}

std::string DesktopShareTarget::scriptPath() const { return dataDir() + "/QuillonLink/send-to-quillon.sh"; }
std::string DesktopShareTarget::nautilusScriptPath() const { return dataDir() + "/nautilus/scripts/" + kSendToText; }
std::string DesktopShareTarget::desktopEntryPath() const {
  return dataDir() + "/applications/quillonlink-send.desktop";
}

std::string DesktopShareTarget::scriptText(const std::string& folder) {
  return "#!/bin/sh\n"
         "# Written by Quillon Link: copies the files given into the shared\n"
         "# folder, each under a free name (\"name (2).ext\" when \"name.ext\" is\n"
         "# taken); an existing file is never replaced.\n"
         "dest=" +
         shellSingleQuoted(folder) +
         "\n"
         "mkdir -p -- \"$dest\" 2>/dev/null\n"
         "status=0\n"
         "for src in \"$@\"; do\n"
         "  [ -f \"$src\" ] || continue\n"
         "  name=${src##*/}\n"
         "  case $name in\n"
         "    ?*.*) base=${name%.*}; ext=.${name##*.} ;;\n"
         "    *) base=$name; ext= ;;\n"
         "  esac\n"
         "  target=$dest/$name\n"
         "  n=2\n"
         "  while [ -e \"$target\" ] || [ -L \"$target\" ]; do\n"
         "    target=\"$dest/$base ($n)$ext\"\n"
         "    n=$((n + 1))\n"
         "  done\n"
         "  cp -n -- \"$src\" \"$target\" || status=1\n"
         "done\n"
         "exit $status\n";
}

std::string DesktopShareTarget::nautilusScriptText(const std::string& script) {
  return "#!/bin/sh\n"
         "# Written by Quillon Link: sends the files selected in Nautilus to\n"
         "# the shared folder.\n"
         "exec " +
         shellSingleQuoted(script) + " \"$@\"\n";
}

std::optional<std::string> DesktopShareTarget::desktopEntryText(const std::string& script) {
  const std::optional<std::string> exec = platform::DesktopExecValue({script}, "%F");
  if (!exec) return std::nullopt;
  return platform::DesktopEntryText({{"Type", "Application"},
                                     {"Name", kVerbText},
                                     {"Icon", kIcon},
                                     {"Exec", *exec},
                                     {"MimeType", "application/octet-stream;"},
                                     {"NoDisplay", "true"},
                                     {"Terminal", "false"}});
}

void DesktopShareTarget::install(const std::string& folder) const noexcept {
  if (folder.empty()) return;
  try {
    const std::string script = scriptPath();
    if (!writeExecutable(script, scriptText(folder))) return;
    if (!writeExecutable(nautilusScriptPath(), nautilusScriptText(script))) return;
    if (const auto entry = desktopEntryText(script)) {
      platform::WriteDesktopEntryFile(desktopEntryPath(), *entry);
    }
  } catch (...) {
    // Allocation failures only; the share target is a convenience.
  }
}

std::optional<std::string> folderShortcutText(const std::string& name, const std::string& folder,
                                              const std::string& icon) {
  // A string value's own escapes: a backslash doubled, a leading space kept.
  std::string shown;
  for (char c : name) {
    if (c == '\\') {
      shown += "\\\\";
    } else {
      shown += c;
    }
  }
  if (!shown.empty() && shown.front() == ' ') shown = "\\s" + shown.substr(1);
  const QString url = QUrl::fromLocalFile(QString::fromStdString(folder)).toString(QUrl::FullyEncoded);
  return platform::DesktopEntryText({{"Type", "Link"}, {"Name", shown}, {"Icon", icon}, {"URL", url.toStdString()}});
}

}  // namespace ql
