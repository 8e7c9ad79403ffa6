/*
 * Parses one server, given as a link or as a file's content, and prints it as indented JSON.
 */
#include "app/core/models/server_parsers.h"
#include "tests/tools/vpn_config_tool/commands.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace ql::tool {

int runParseLink(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cerr << "usage: vpn_config_tool parse-link '<link or WireGuard file path>'\n";
    return 2;
  }
  // An existing file is read whole (a WireGuard configuration); anything else
  // is the text itself.
  std::string text = args[0];
  std::error_code ec;
  // With ec passed, a failed path lookup returns false instead of throwing, so the argument is
  // then treated as link text.
  if (std::filesystem::is_regular_file(args[0], ec)) {
    std::ifstream in(args[0], std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    if (!in) {
      std::cerr << "cannot read " << args[0] << '\n';
      return 2;
    }
    text = content.str();
  }
  try {
    std::cout << parseServerConfig(text).toJson().dump(2) << '\n';
    return 0;
  } catch (const std::exception& e) {
    // The parser's message goes to stdout, where the JSON would be, so callers tell them apart by
    // the exit code.
    std::cout << e.what() << '\n';
    return 1;
  }
}

}  // namespace ql::tool
