/*
 * Picks the subcommand named by the first argument and returns its exit code; the kCommands table
 * drives both the lookup and the two usage listings, so a new entry shows up in all of them.
 */
#include "tests/tools/vpn_config_tool/commands.h"

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

const ql::tool::Command kCommands[] = {
    {"parse-link", "'<link or WireGuard file path>'", ql::tool::runParseLink},
    {"build-config", "<input.json>  (--help lists the input keys)", ql::tool::runBuildConfig},
};

int usage() {
  std::cerr << "usage:\n";
  for (const auto& c : kCommands) std::cerr << "  vpn_config_tool " << c.name << ' ' << c.usage << '\n';
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::cout << "usage:\n";
    for (const auto& c : kCommands) std::cout << "  vpn_config_tool " << c.name << ' ' << c.usage << '\n';
    std::cout << '\n' << ql::tool::buildConfigHelp();
    return 0;
  }
  for (const auto& c : kCommands) {
    // Drops the program and command names: with argc 3 the vector holds one argument, with argc 2
    // it is empty.
    if (std::strcmp(argv[1], c.name) == 0) return c.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::cerr << "unknown command: " << argv[1] << '\n';
  return usage();
}
