// The host object and its tray on a private X server (Xvfb). X's libraries
// trip AddressSanitizer's strict string checks and keep allocations until
// exit, so the program first runs itself again with those two checks off.
#include "tests/host/host_test_support.h"
#include "tests/support/virtual_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace {
ql::test::VirtualDisplay* display = nullptr;
}

namespace ql::test {
bool trayTestDisplayReady() { return display != nullptr && !display->name().empty(); }
}  // namespace ql::test

int main(int argc, char** argv) {
  if (std::getenv("QL_TRAY_E2E_CHILD") == nullptr) {
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    asan += std::string(asan.empty() ? "" : ":") + "strict_string_checks=0:detect_leaks=0";
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::setenv("QL_TRAY_E2E_CHILD", "1", 1);
    ::execv("/proc/self/exe", argv);
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no display.
  std::optional<ql::test::VirtualDisplay> x;
  if (!::testing::GTEST_FLAG(list_tests)) {
    x.emplace();
    display = &*x;
  }
  if (x && !x->name().empty()) {
    ::setenv("DISPLAY", x->name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  ql::host::test::qtApp();
  const int rc = RUN_ALL_TESTS();
  return rc;
}
