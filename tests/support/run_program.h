#pragma once

#include <string>
#include <vector>

namespace ql::test {

struct ProgramResult {
  int exitCode = -1;   // -1 when the program did not exit normally
  std::string output;  // standard output and standard error, interleaved
};

// Runs a program built into the build's bin folder with the given arguments
// (no shell involved) and waits for it.
ProgramResult runBuiltProgram(const std::string& name, const std::vector<std::string>& args);

// The build's bin folder.
std::string binDir();

}  // namespace ql::test
