// What the controllers tell the desktop host's tray.
#include "tests/app/core/fileshare/controller_fixture.h"

namespace ql {
namespace {

using test::ControllerTest;

class TrayTest : public ControllerTest {
 protected:
  TrayTest() {
    host_.answer("setTraySlots", HostOutcome::ok());
    host_.answer("setFolderTray", HostOutcome::ok());
  }
  // Lets the answers of the pushes arrive.
  void settle() { test::spinTurns(3); }
  // The entry of `slotId` in the last "setTraySlots".
  QVariantMap lastEntryOf(const std::string& slotId) {
    const auto calls = host_.callsOf("setTraySlots");
    if (calls.empty()) return {};
    for (const QVariant& v : calls.back().args.value("slots").toList()) {
      const QVariantMap m = v.toMap();
      if (m.value("clientId").toString().toStdString() == slotId) return m;
    }
    return {};
  }
};

TEST_F(TrayTest, EachControllerPushesItsOwnLiveStateOnlyWhenItChanged) {
  seedSlots({"a", "b"}, "a");
  FileServerController& a = make("a");
  FileServerController& b = make("b");
  settle();
  host_.clearCalls();

  test::waitFor(a.setSyncEnabled(false));
  settle();
  ASSERT_EQ(host_.count("setTraySlots"), 1);
  EXPECT_EQ(lastEntryOf("a").value("syncEnabled"), false);
  EXPECT_EQ(host_.callsOf("setTraySlots").back().args.value("accounts").toLongLong(), 2);
  ASSERT_EQ(host_.count("setFolderTray"), 1);
  EXPECT_EQ(host_.callsOf("setFolderTray").back().args,
            (QVariantMap{{"online", false}, {"syncEnabled", false}, {"syncing", false}}));

  // Publishing the same state again sends nothing.
  test::waitFor(a.setTrashRetentionDays(5));
  settle();
  EXPECT_EQ(host_.count("setTraySlots"), 1);
  EXPECT_EQ(host_.count("setFolderTray"), 1);

  // The other slot pushes its own view; it is not the active slot, so it
  // says nothing about the folder icon.
  test::waitFor(b.setRemoteEnabled(true, false));
  settle();
  EXPECT_EQ(host_.count("setTraySlots"), 2);
  EXPECT_EQ(lastEntryOf("b").value("fsRemote"), true);
  EXPECT_EQ(host_.count("setFolderTray"), 1);

  // The active slot online: running with remote access on.
  test::waitFor(a.setRoot(folder("root")));
  test::waitFor(a.setRemoteEnabled(true, false));
  test::waitFor(a.start());
  settle();
  EXPECT_EQ(lastEntryOf("a").value("fsRunning"), true);
  EXPECT_EQ(host_.callsOf("setFolderTray").back().args.value("online"), true);
}

TEST_F(TrayTest, APushTheHostDidNotTakeIsSentAgainAtTheNextPublication) {
  seedSlots({"a"}, "a");
  FileServerController& a = make("a");
  settle();
  host_.answer("setFolderTray", HostOutcome::missing());
  host_.clearCalls();
  test::waitFor(a.setSyncEnabled(false));
  settle();
  EXPECT_EQ(host_.count("setFolderTray"), 1);
  host_.answer("setFolderTray", HostOutcome::ok());
  test::waitFor(a.setTrashRetentionDays(4));  // publishes the same state
  settle();
  EXPECT_EQ(host_.count("setFolderTray"), 2);
  test::waitFor(a.setTrashRetentionDays(6));
  settle();
  EXPECT_EQ(host_.count("setFolderTray"), 2);
}

}  // namespace
}  // namespace ql
