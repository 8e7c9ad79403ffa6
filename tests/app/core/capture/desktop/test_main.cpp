// The capture tools on a private X server (Xvfb), else offscreen, where the
// tests that need X skip.
#include "tests/support/ui/ui_test_display.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ql::test::UiTestDisplay display(argc, argv);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
