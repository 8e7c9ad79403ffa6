#pragma once

#include <optional>
#include <string>

namespace ql {

// Makes the shared folder a target of the file manager's own commands, so
// files go into it without opening the application: a script that copies
// the files it is given into the folder, run by a Nautilus script
// ("Отправить в Quillon") and by a desktop entry that other file managers
// offer under "Open with" ("Отправить в Quillon Link"). The file-server
// controller installs it again whenever a root is set or ensured and when
// a server starts, so the commands always copy into the latest folder.
//
// No file name ever passes through a command interpreter's parsing: the
// script takes the names as its arguments ("$@"), and the folder is written
// into it as one single-quoted word. A copy never replaces an existing
// file: a taken name gets " (2)", " (3)", ... before its extension.
// Nothing that was there before is deleted.
class DesktopShareTarget {
 public:
  struct Places {
    // The user's data folder; empty: $XDG_DATA_HOME, else ~/.local/share.
    std::string dataDir;
  };

  DesktopShareTarget() = default;
  explicit DesktopShareTarget(Places places) : places_(std::move(places)) {}

  // Writes everything for `folder`; nothing for an empty path. Never
  // throws: a step that fails ends the installation there.
  void install(const std::string& folder) const noexcept;

  // The files' places and texts.
  std::string dataDir() const;
  std::string scriptPath() const;
  std::string nautilusScriptPath() const;
  std::string desktopEntryPath() const;
  static std::string scriptText(const std::string& folder);
  static std::string nautilusScriptText(const std::string& script);
  static std::optional<std::string> desktopEntryText(const std::string& script);

 private:
  Places places_;
};

// The single-quoted shell word of `text` ("'" becomes "'\''").
std::string shellSingleQuoted(const std::string& text);

// A desktop shortcut to a folder (a Type=Link entry), named like the
// folder, with the application's icon. None when a value cannot be
// written (a line break).
std::optional<std::string> folderShortcutText(const std::string& name, const std::string& folder,
                                              const std::string& icon);

}  // namespace ql
