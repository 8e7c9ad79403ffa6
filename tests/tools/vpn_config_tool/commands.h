#pragma once

#include <string>
#include <vector>

namespace ql::tool {

// One subcommand: `vpn_config_tool <name> <args...>`. `run` gets the
// arguments after the name and returns the exit code. To add one, write its
// run function in its own .cpp, declare it here and list it in main.cpp.
struct Command {
  const char* name;
  const char* usage;  // argument synopsis shown by the usage text
  int (*run)(const std::vector<std::string>& args);
};

// parse-link <link or file path>: prints the server's JSON, or the parser's
// error text (exit 1).
int runParseLink(const std::vector<std::string>& args);

// build-config <input.json>: prints the engine configuration built from the
// builder inputs in the file, or the input error (exit 1).
int runBuildConfig(const std::vector<std::string>& args);
// The input keys of build-config, shown by --help.
const char* buildConfigHelp();

}  // namespace ql::tool
