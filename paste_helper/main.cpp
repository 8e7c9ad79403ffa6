// ql_paste_helper: pastes the clipboard into a folder as a file.
#include "common/version.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", ql::productVersion());
    return 0;
  }
  std::fprintf(stderr,
               "usage: ql_paste_helper --register|--unregister|--register-user|--unregister-user\n"
               "       ql_paste_helper --config <image-format> <text-format>\n"
               "       ql_paste_helper --watch\n"
               "       ql_paste_helper paste <folder>\n");
  return 2;
}
