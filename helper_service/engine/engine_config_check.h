// The check a start request's engine configuration passes before the helper
// writes it: the engines run as root, and the configuration comes from any
// member of the access group, so every file or folder it names (log output,
// caches, certificates, rule sets, Unix sockets) must be one of the helper's
// own. The configuration otherwise travels unparsed.
#pragma once

#include "common/status.h"

#include <string>
#include <string_view>
#include <vector>

namespace ql::helper {

struct EngineConfigFolders {
  // The engines' working folder (the data folder): names inside it, and
  // relative names, are allowed, except the helper's own files there.
  std::string dataDir;
  // Files elsewhere the configuration may name exactly (the rule-set files
  // in the program folder).
  std::vector<std::string> readableFiles;
};

// Names in the data folder that belong to the helper, never to an engine: its
// log, the update key, log and folder, the boot profile, the self-hosted
// servers' files and the engine configurations themselves.
bool IsHelperOwnedName(std::string_view firstComponent);

// Fails with "config_path_outside: <where> = <name>" for the first file name
// outside `folders`, or "config_not_json: <reason>" for a configuration that
// cannot be read as JSON (comments allowed, as the engines allow them): what
// the helper cannot read it cannot check. `where` is the JSON pointer of the
// value.
Status CheckEngineConfigPaths(std::string_view config, const EngineConfigFolders& folders);

}  // namespace ql::helper
