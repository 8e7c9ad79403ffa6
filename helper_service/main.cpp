// quilvpn_helper: the privileged helper service.
#include <cstdio>
#include <cstring>

#include "common/version.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s\n", ql::productVersion());
    return 0;
  }
  std::fprintf(stderr, "usage: quilvpn_helper install|uninstall|console|update-runner <setup> <app> [sha]\n");
  return 2;
}
