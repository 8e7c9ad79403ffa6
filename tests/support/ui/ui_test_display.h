#pragma once

#include "tests/support/virtual_display.h"

#include <memory>
#include <string>

namespace ql::test {

// Where a test program shows its views. Made first thing in main, before the
// QApplication: a virtual X server of its own (Xvfb, display number of its
// choosing) with Mesa's llvmpipe doing OpenGL, so views render the Material
// style whole (shadows, shapes, ripples) and screenshots show what users
// see; when Xvfb cannot be started, the offscreen platform with Qt Quick's
// software renderer, where items can still be found and driven but the
// style's effects are missing from screenshots. Listing the tests
// (--gtest_list_tests) needs no display and gets the offscreen platform.
//
// X's keyboard library trips AddressSanitizer's strict string checks, so
// with them on the program first runs itself again with them off (the
// project's own code is checked strictly by every test without a display).
class UiTestDisplay {
 public:
  UiTestDisplay(int argc, char** argv);
  ~UiTestDisplay();
  UiTestDisplay(const UiTestDisplay&) = delete;
  UiTestDisplay& operator=(const UiTestDisplay&) = delete;

  bool virtualX() const { return !display_.empty(); }

 private:
  std::unique_ptr<VirtualDisplay> xvfb_;
  std::string display_;
};

}  // namespace ql::test
