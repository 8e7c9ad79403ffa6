// The host object needs a widget application (offscreen in tests).
#include "tests/host/host_test_support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ql::host::test::qtApp();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
