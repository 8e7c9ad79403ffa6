#include "tests/support/fresh_netns.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <string>

namespace ql::test {
namespace {

TEST(InFreshNetns, RunsTheBodyInItsOwnNamespaceAndReadsKeyValueLines) {
  const unsigned outsideLo = if_nametoindex("lo");
  auto r = InFreshNetns("ip tuntap add mode tap name qlself0", [] {
    return "dummy " + std::to_string(if_nametoindex("qlself0")) + "\n" +
           "spaced the rest of the line\n"
           "bare\n";
  });
  if (!r) GTEST_SKIP() << "cannot create a network namespace here";
  auto& m = *r;
  EXPECT_EQ(m.count("setup"), 0u);
  EXPECT_NE(m["dummy"], "0");
  EXPECT_EQ(m["spaced"], "the rest of the line");
  ASSERT_EQ(m.count("bare"), 1u);
  EXPECT_EQ(m["bare"], "");
  // What the setup made lives only inside the child's namespace.
  EXPECT_EQ(if_nametoindex("qlself0"), 0u);
  EXPECT_EQ(if_nametoindex("lo"), outsideLo);
}

TEST(InFreshNetns, AFailingSetupSkipsTheBodyAndSaysSo) {
  auto r = InFreshNetns("exit 3", [] { return std::string("body ran\n"); });
  if (!r) GTEST_SKIP() << "cannot create a network namespace here";
  EXPECT_EQ((*r)["setup"], "failed");
  EXPECT_EQ(r->count("body"), 0u);
}

}  // namespace
}  // namespace ql::test
