#include "app/app.h"

#include <cstdio>

#include "common/version.h"

namespace ql {

int runApplication(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::printf("Quillon Link %s: the application has no screens yet.\n", productVersion());
  return 0;
}

}  // namespace ql
