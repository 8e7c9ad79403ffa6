#pragma once
// The paste helper's entry in file managers' context menus on folders and
// folder backgrounds, "Вставить как файл (Quillon Link)", which runs
// "ql_paste_helper paste FOLDER":
//
// | file manager                    | file (under the data folder)                          |
// |---------------------------------|-------------------------------------------------------|
// | Nautilus (its Scripts menu)     | nautilus/scripts/Вставить как файл (Quillon Link) (user only) |
// | FileManager-Actions (Nautilus, Caja, Nemo plug-in) | file-manager/actions/quillonlink-paste-into-file.desktop |
// | KDE (Dolphin), where present    | kio/servicemenus/quillonlink-paste-into-file.desktop  |
//
// The data folder is the user's ($XDG_DATA_HOME, else ~/.local/share), or
// for every user $QUILVPN_SYSTEM_DATA_DIR, else /usr/local/share (which
// needs root). Registering again writes the same files.

#include <QString>

#include <optional>
#include <string>

namespace ql::paste {

inline constexpr const char* kPasteVerbText = "Вставить как файл (Quillon Link)";

enum class VerbScope { user, machine };

// Writes the entries; empty on success, else what could not be written.
QString RegisterPasteVerb(VerbScope scope);
// Removes them (missing ones are fine); empty on success, else what could
// not be removed.
QString UnregisterPasteVerb(VerbScope scope);

// The entries' texts for the program at `program`.
std::string nautilusScriptText(const std::string& program);
std::optional<std::string> fileManagerActionText(const std::string& program);
std::optional<std::string> kdeServiceMenuText(const std::string& program);

}  // namespace ql::paste
