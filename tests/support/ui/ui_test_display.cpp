#include "tests/support/ui/ui_test_display.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ql::test {

namespace {

bool listingOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
  }
  return false;
}

// Runs the program again with AddressSanitizer's strict string checks off,
// unless they are off already; returns only when it need not.
void withoutStrictStringChecks(char** argv) {
  const char* options = std::getenv("ASAN_OPTIONS");
  if (options == nullptr || std::strstr(options, "strict_string_checks=1") == nullptr) return;
  if (std::getenv("QL_UI_TEST_REEXEC") != nullptr) return;
  // Later options win over earlier ones.
  const std::string relaxed = std::string(options) + ":strict_string_checks=0";
  ::setenv("ASAN_OPTIONS", relaxed.c_str(), 1);
  ::setenv("QL_UI_TEST_REEXEC", "1", 1);
  ::execv("/proc/self/exe", argv);
}

}  // namespace

UiTestDisplay::UiTestDisplay(int argc, char** argv) {
  if (listingOnly(argc, argv)) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    return;
  }
  withoutStrictStringChecks(argv);
  xvfb_ = std::make_unique<VirtualDisplay>("1280x1024x24");
  display_ = xvfb_->name();
  if (virtualX()) {
    // Mesa unloads its driver when the display closes, and the leak checker
    // can then no longer name the library that holds Mesa's own leftovers
    // (tests/lsan.supp lists it): kept loaded.
    ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);  // llvmpipe
    ::unsetenv("QT_QUICK_BACKEND");
  } else {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
  }
}

UiTestDisplay::~UiTestDisplay() = default;

}  // namespace ql::test
