#pragma once
// The command line as the application receives it: every argument after the
// program name, in order, as UTF-8; an argument that is not valid UTF-8
// becomes the empty text. The host has no options of its own.

#include <string>
#include <string_view>
#include <vector>

namespace ql::host {

bool IsValidUtf8(std::string_view s);
std::vector<std::string> CollectEntrypointArgs(int argc, char** argv);

}  // namespace ql::host
