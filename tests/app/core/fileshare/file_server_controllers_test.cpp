// One controller per slot and the active slot's state, over the recording
// double the screens' tests use.
#include "app/core/fileshare/file_server_controllers.h"

#include "tests/fakes/fake_file_server/fake_file_server_control.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql {
namespace {

using test::FakeFileServerControl;

// family_ comes last on purpose: its factory captures this and counts in made_, and it is built
// from activeSlot_. Members are destroyed in reverse order, so both still exist while family_ goes
// away.
class ControllersTest : public ::testing::Test {
 protected:
  Observable<std::string> activeSlot_{"a"};
  int made_ = 0;
  FileServerControllers family_{[this](const std::string& id) {
                                  ++made_;
                                  return std::make_unique<FakeFileServerControl>(id);
                                },
                                activeSlot_};
};

// find() only looks, so it gives null before the first controller("a"). The final made_ of 2 shows
// that the repeated controller("a") and active() reused what was there.
TEST_F(ControllersTest, OneControllerPerSlotMadeOnFirstUse) {
  EXPECT_EQ(family_.find("a"), nullptr);
  FileServerControl& a = family_.controller("a");
  EXPECT_EQ(&family_.controller("a"), &a);
  EXPECT_EQ(&family_.active(), &a);
  FileServerControl& b = family_.controller("b");
  EXPECT_NE(&a, &b);
  EXPECT_EQ(b.slotId(), "b");
  EXPECT_EQ(made_, 2);
  EXPECT_EQ(family_.made(), (std::vector<FileServerControl*>{&a, &b}));
}

TEST_F(ControllersTest, ActiveStateFollowsTheActiveSlotAndItsChanges) {
  // The unchecked cast holds because the fixture's factory makes nothing but
  // FakeFileServerControl.
  auto& a = static_cast<FakeFileServerControl&>(family_.controller("a"));
  auto& b = static_cast<FakeFileServerControl&>(family_.controller("b"));
  std::vector<bool> seen;
  const auto& active = family_.activeState();
  auto sub = active.subscribe([&](const FileServerState&, const FileServerState& s) { seen.push_back(s.running); });

  test::waitFor(a.start());
  EXPECT_TRUE(active.get().running);
  // Switching slots is itself a change for subscribers: a runs, b does not, so seen gets its false
  // here. An entry from a.stop() below would make the list four long.
  activeSlot_.set("b");  // b is stopped
  EXPECT_FALSE(active.get().running);
  test::waitFor(a.stop());  // no longer the active one: nothing seen
  test::waitFor(b.toggle());
  EXPECT_TRUE(active.get().running);
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(b.count("start"), 1);
}

TEST(FakeFileServerControl, RecordsCallsAndKeepsASimpleState) {
  FakeFileServerControl fake("slot");
  // A set failStart makes the start fail without throwing: waitFor returns normally and the text
  // ends up in the state's error.
  fake.failStart = "Не удалось запустить: busy";
  test::waitFor(fake.toggle());
  EXPECT_FALSE(fake.state().running);
  EXPECT_EQ(fake.state().error, "Не удалось запустить: busy");
  fake.failStart.reset();
  test::waitFor(fake.ensureDefaultRoot());
  test::waitFor(fake.start());
  EXPECT_TRUE(fake.state().running);
  EXPECT_EQ(fake.state().config.rootPath, fake.defaultRoot);
  EXPECT_FALSE(fake.state().error.has_value());

  fake.conflictingRoots["/data/a/sub"] = "/data/a";
  EXPECT_THROW(test::waitFor(fake.setRoot("/data/a/sub")), std::exception);
  EXPECT_EQ(test::waitFor(fake.importSharedText("  ", std::nullopt)), 0);
  test::waitFor(fake.setRemoteEnabled(false, true));
  EXPECT_EQ(fake.callsOf("setRemoteEnabled").front().args, (std::vector<std::string>{"false", "true"}));
  // Failed attempts count too: one start came through toggle(), the other was called directly.
  EXPECT_EQ(fake.count("start"), 2);
}

}  // namespace
}  // namespace ql
