// The downloads run on a Qt event loop; tests drive them with test::waitFor,
// which needs an application object. Each download's network manager has a
// worker thread that speaks TLS: it must have ended before the program exits.
#include "tests/support/thread_exit.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ql::test::NetworkWorkersEndBeforeExit);
  return RUN_ALL_TESTS();
}
