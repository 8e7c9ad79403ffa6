#pragma once
// Desktop entries (freedesktop.org "Desktop Entry Specification") the
// programs write for the user at run time: the autostart entry, the link
// handler of the "quilvpn" scheme, and later the paste helper's and the
// share target's entries. One place quotes Exec values and writes the files.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ql::platform {

// One argument of an Exec key: in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash, then every backslash doubled once more for the
// key's string level; "%" is doubled so it is no field code.
std::string DesktopExecArgument(std::string_view arg);

// An Exec value: every argument quoted, then `fieldCode` ("%u", "%F", ...)
// unquoted when given. None when there is no argument or one holds a line
// break (an entry cannot carry it).
std::optional<std::string> DesktopExecValue(const std::vector<std::string>& args, std::string_view fieldCode = {});

// The text of an entry with one "[Desktop Entry]" group and these keys in
// order. None when a key or value holds a line break.
std::optional<std::string> DesktopEntryText(const std::vector<std::pair<std::string, std::string>>& keys);

// One group of an entry: "[name]" and its keys in order.
struct DesktopEntryGroup {
  std::string name;
  std::vector<std::pair<std::string, std::string>> keys;
};

// The text of an entry with these groups in order, an empty line between
// two (file-manager actions and service menus keep their actions and
// profiles in groups of their own). None when a name, key or value holds a
// line break or a name holds "[" or "]".
std::optional<std::string> DesktopEntryGroupsText(const std::vector<DesktopEntryGroup>& groups);

// Where the user's own application entries live: "$XDG_DATA_HOME/applications",
// else "~/.local/share/applications".
std::string UserApplicationsDir();

enum class DesktopEntryWrite { unchanged, written, failed };

// Makes the folder when missing and writes `text` to `path` through a
// temporary file and a rename, unless the file already holds exactly that
// text (unchanged).
DesktopEntryWrite WriteDesktopEntryFile(const std::string& path, const std::string& text);

}  // namespace ql::platform
