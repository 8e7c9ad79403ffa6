// Sessions, links and bridges run on a Qt event loop.
#include <QCoreApplication>

#include <gtest/gtest.h>

// GLib's quark table starts as one 16 KiB block made in the library's
// constructor; GStreamer registers more quarks than it holds, and GLib leaves
// the first block behind on purpose when it grows the table. Debian's GLib
// has no frame pointers, so the report stops at g_malloc and only the module
// can be named: the suppression stays with the programs that load GStreamer
// rather than hiding GLib's leaks from every test.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so.0\n"; }

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
