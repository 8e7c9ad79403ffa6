// The reporter writes from its own thread and awaits on a Qt event loop.
// With "--fd-exhaustion-child" the program is the child of the descriptor
// exhaustion test instead (fd_exhaustion_run_test.cpp).
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstring>

namespace ql {
int fdExhaustionChild();
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "--fd-exhaustion-child") == 0) return ql::fdExhaustionChild();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
