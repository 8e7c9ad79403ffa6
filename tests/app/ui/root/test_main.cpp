// The root view runs on a virtual X server of this program's own (Mesa's
// llvmpipe renders the Material style whole for the screenshots), else
// offscreen with the software renderer.
#include "tests/support/ui/ui_test_display.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ql::test::UiTestDisplay display(argc, argv);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
