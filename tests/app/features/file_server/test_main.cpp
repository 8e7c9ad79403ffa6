// The file-server blocks are views: their own virtual X server (Mesa's llvmpipe
// draws the Material style for the screenshots), else offscreen.
#include "tests/support/ui/ui_test_display.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ql::test::UiTestDisplay display(argc, argv);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
