#pragma once
// The two folders every part of the helper service uses.

#include <string>

namespace ql::helper {

inline constexpr const char* kDataDirEnvVar = "QUILVPN_DATA_DIR";
inline constexpr const char* kEngineDirEnvVar = "QUILVPN_ENGINE_DIR";
inline constexpr const char* kDefaultDataDir = "/var/lib/quilvpn";

// The data folder (logs, boot profile, engine and server configuration):
// $QUILVPN_DATA_DIR when set and non-empty, else /var/lib/quilvpn. Every call
// creates the last level when it is missing, with mode 0700 because the folder
// holds configurations with keys; failures are ignored (later file operations
// report them). No trailing separator.
std::string GetHelperDataDir();

// The program folder (engine programs, rule-set files): $QUILVPN_ENGINE_DIR
// when set and non-empty, else the folder of the running executable.
std::string GetModuleDir();

// The running executable's path, or empty when it cannot be read.
std::string ExecutablePath();

// Everything before the last '/' of `path`, or "." when it has none.
std::string DirectoryOf(const std::string& path);

}  // namespace ql::helper
