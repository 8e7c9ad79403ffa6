#include "paste_helper/paste_verb.h"

#include "platform/desktop_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace ql::paste {

namespace {

constexpr const char* kEntryFileName = "quillonlink-paste-into-file.desktop";
constexpr const char* kIcon = "quilvpn";

QString dataDir(VerbScope scope) {
  if (scope == VerbScope::user) return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QString custom = qEnvironmentVariable("QUILVPN_SYSTEM_DATA_DIR");
  return custom.isEmpty() ? QStringLiteral("/usr/local/share") : custom;
}

// A KDE file manager is installed or KDE is the session's desktop.
bool kdePresent() {
  if (qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':')).contains(QLatin1String("KDE"))) return true;
  return !QStandardPaths::findExecutable(QStringLiteral("dolphin")).isEmpty() ||
         !QStandardPaths::findExecutable(QStringLiteral("konqueror")).isEmpty();
}

struct VerbFile {
  QString path;
  std::optional<std::string> text;
  bool executable;  // Nautilus runs only executable scripts; KDE shows only executable menus of users
  bool wanted;      // written when registering (all are removed when unregistering)
};

std::vector<VerbFile> verbFiles(VerbScope scope, const std::string& program) {
  const QString data = dataDir(scope);
  std::vector<VerbFile> files;
  if (scope == VerbScope::user) {
    files.push_back({data + QStringLiteral("/nautilus/scripts/") + QString::fromUtf8(kPasteVerbText),
                     nautilusScriptText(program), true, true});
  }
  files.push_back({data + QStringLiteral("/file-manager/actions/") + QLatin1String(kEntryFileName),
                   fileManagerActionText(program), false, true});
  files.push_back({data + QStringLiteral("/kio/servicemenus/") + QLatin1String(kEntryFileName),
                   kdeServiceMenuText(program), true, kdePresent()});
  return files;
}

std::string ownProgram() { return QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(); }

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

std::string nautilusScriptText(const std::string& program) {
  return "#!/bin/sh\n"
         "# Written by ql_paste_helper --register-user: pastes the clipboard as a\n"
         "# file into the folder selected in Nautilus, else the folder it shows.\n"
         "folder=$(printf '%s\\n' \"$NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\" | head -n 1)\n"
         "if [ -z \"$folder\" ] || [ ! -d \"$folder\" ]; then folder=$PWD; fi\n"
         "exec " +
         shellQuoted(program) + " paste \"$folder\"\n";
}

std::optional<std::string> fileManagerActionText(const std::string& program) {
  const std::optional<std::string> exec = platform::DesktopExecValue({program, "paste"}, "%f");
  if (!exec) return std::nullopt;
  const std::string name = kPasteVerbText;
  // TargetLocation puts it on a folder's background too, acting on that
  // folder.
  return platform::DesktopEntryGroupsText({
      {"Desktop Entry",
       {{"Type", "Action"},
        {"Name", name},
        {"Icon", kIcon},
        {"Profiles", "folder;"},
        {"TargetContext", "true"},
        {"TargetLocation", "true"}}},
      {"X-Action-Profile folder",
       {{"Name", name}, {"MimeTypes", "inode/directory;"}, {"SelectionCount", "=1"}, {"Exec", *exec}}},
  });
}

std::optional<std::string> kdeServiceMenuText(const std::string& program) {
  const std::optional<std::string> exec = platform::DesktopExecValue({program, "paste"}, "%f");
  if (!exec) return std::nullopt;
  return platform::DesktopEntryGroupsText({
      {"Desktop Entry",
       {{"Type", "Service"},
        {"MimeType", "inode/directory;"},
        {"X-KDE-ServiceTypes", "KonqPopupMenu/Plugin"},
        {"Actions", "pasteIntoFile;"}}},
      {"Desktop Action pasteIntoFile", {{"Name", kPasteVerbText}, {"Icon", kIcon}, {"Exec", *exec}}},
  });
}

QString RegisterPasteVerb(VerbScope scope) {
  for (const VerbFile& file : verbFiles(scope, ownProgram())) {
    if (!file.wanted) continue;
    const std::string path = QFile::encodeName(file.path).toStdString();
    if (!file.text) return QStringLiteral("the program's path cannot go into %1").arg(file.path);
    if (platform::WriteDesktopEntryFile(path, *file.text) == platform::DesktopEntryWrite::failed) {
      return QStringLiteral("cannot write %1").arg(file.path);
    }
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther |
                      (file.executable ? QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther
                                       : QFileDevice::Permissions());
    if (!QFile::setPermissions(file.path, mode)) return QStringLiteral("cannot set the mode of %1").arg(file.path);
  }
  return {};
}

QString UnregisterPasteVerb(VerbScope scope) {
  for (const VerbFile& file : verbFiles(scope, ownProgram())) {
    const QFileInfo info(file.path);
    if (!info.exists() && !info.isSymLink()) continue;
    if (!QFile::remove(file.path)) return QStringLiteral("cannot remove %1").arg(file.path);
  }
  return {};
}

}  // namespace ql::paste
