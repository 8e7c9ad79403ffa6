// Every deliverable answers --version and refuses a command line it does not
// know with a non-zero exit, so a typo never starts a program in some default role.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

using ql::test::runBuiltProgram;

TEST(Programs, UnknownArgumentsAreRefused) {
  for (const char* prog : {"quilvpn_helper", "ql_paste_helper"}) {
    auto r = runBuiltProgram(prog, {"--no-such-flag"});
    EXPECT_NE(r.exitCode, 0) << prog;
    EXPECT_NE(r.output.find("usage"), std::string::npos) << prog << ": " << r.output;
  }
}

TEST(Programs, VersionIsReported) {
  for (const char* prog : {"quilvpn_helper", "ql_paste_helper"}) {
    auto r = runBuiltProgram(prog, {"--version"});
    EXPECT_EQ(r.exitCode, 0) << prog;
    EXPECT_EQ(r.output, "0.1.0\n") << prog;
  }
}
