// Three devices of one account as programs of their own (sync_device through
// run_device.sh: each with its own HOME, XDG folders and D-Bus session with
// a keyring) on 127.0.0.1, .2 and .3. Passes asked for on their standard
// input reach done with the exact status texts, and the folders end equal
// after new files, an edit, a deletion and a new folder. Two of them whose
// only way to each other is the stand-in relay pass a written file on by
// themselves.
#include "tests/app/core/fileshare/device_program.h"

#include "tests/fakes/relay_service/relay_stand_in.h"

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ql::test {
namespace {

TEST(DeviceProgramTest, ThreeDevicesOnLoopbackReachDoneWithEqualFolders) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<std::string> keys{"d1", "d2", "d3"};
  std::vector<std::unique_ptr<DeviceProgram>> devices;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const QString home = dir.filePath(QString::fromStdString(keys[i]));
    ASSERT_TRUE(QDir().mkpath(home));
    devices.push_back(std::make_unique<DeviceProgram>(keys[i], "127.0.0." + std::to_string(i + 1), home));
  }
  DeviceProgram& d1 = *devices[0];
  DeviceProgram& d2 = *devices[1];
  DeviceProgram& d3 = *devices[2];
  d1.write("a.txt", "a from d1");
  d2.write("b.txt", "b from d2");
  d3.write("c.txt", "c from d3");
  std::map<std::string, std::string> endpoints;
  for (auto& d : devices) {
    d->start(keys);
    EXPECT_EQ(d->next("root"), d->root().toStdString()) << "each device keeps its folder in its own home";
    endpoints[d->key()] = d->next("listening");
    ASSERT_FALSE(endpoints[d->key()].empty()) << d->errors();
  }
  // Every device learns the others' addresses, as from an earlier pass.
  for (auto& d : devices) {
    for (const auto& [peer, at] : endpoints) {
      if (peer == d->key()) continue;
      d->send("endpoints " + peer + " " + at);
      EXPECT_EQ(d->next("ok"), peer) << d->key();
    }
  }

  struct Step {
    DeviceProgram* device;
    std::string answer;  // "<kind> <text>" of the pass
  };
  const auto run = [](const std::vector<Step>& steps) {
    for (const Step& s : steps) {
      s.device->send("sync force");
      EXPECT_EQ(s.device->next("pass"), s.answer) << s.device->key() << "\n" << s.device->errors();
    }
  };
  // First round: each has one file of its own.
  run({
      {&d1, "done Synced with 2 device(s): \u21910 \u21932 \u27150; by index; direct: 2 (LAN)"},
      {&d2, "done Synced with 2 device(s): \u21910 \u21932 \u27150; by index; direct: 2 (LAN)"},
      {&d3, "done Synced with 2 device(s): \u21910 \u21932 \u27150; by index; direct: 2 (LAN)"},
  });
  for (auto& d : devices) EXPECT_EQ(contentsOf(d->root()).size(), 3u) << d->key();

  // Second round: d2 edits a file and deletes one, d3 adds a folder. Each
  // device sees its own edits when its pass scans its folder.
  d2.write("a.txt", "a edited on d2");
  ASSERT_TRUE(QFile::remove(d2.root() + "/c.txt"));
  d3.write("docs/n.txt", "new on d3");
  run({
      {&d2, "done Synced with 2 device(s): \u21910 \u21930 \u27150; by index; direct: 2 (LAN)"},
      {&d3, "done Synced with 2 device(s): \u21910 \u21931 \u27151; by index; direct: 2 (LAN)"},
      {&d1, "done Synced with 2 device(s): \u21910 \u21932 \u27151; by index; direct: 2 (LAN)"},
      {&d2, "done Synced with 2 device(s): \u21910 \u21931 \u27150; by index; direct: 2 (LAN)"},
  });

  const std::map<std::string, std::string> expected{
      {"a.txt", "a edited on d2"}, {"b.txt", "b from d2"}, {"docs/n.txt", "new on d3"}};
  for (auto& d : devices) EXPECT_EQ(contentsOf(d->root()), expected) << d->key();
  // The deletion went into the trash where it was carried out.
  EXPECT_TRUE(QDir(d3.root() + "/" + QString::fromUtf8(FileTrash::kFolderName)).exists());

  for (auto& d : devices) {
    const std::vector<std::string>& lines = d->lines();
    // Status lines follow the slot's state; the last one is the last pass's.
    std::string lastStatus;
    for (const auto& l : lines) {
      if (l.rfind("status ", 0) == 0) lastStatus = l.substr(7);
    }
    EXPECT_EQ(lastStatus.rfind("done Synced with 2 device(s)", 0), 0u) << d->key() << ": " << lastStatus;
  }
  // Only once every status is read: a device that ends first would leave a
  // later background pass of the others one device short.
  for (auto& d : devices) EXPECT_EQ(d->finish(), 0) << d->key() << "\n" << d->errors();
  // The secrets went to each device's own keyring, not to a file beside it.
  for (auto& d : devices) {
    EXPECT_FALSE(QFile::exists(d->home() + "/.local/share/quilvpn/secrets")) << d->key();
    EXPECT_TRUE(QDir(d->home() + "/.local/share/keyrings").exists()) << d->key();
    EXPECT_TRUE(QFile::exists(d->home() + "/.local/share/quilvpn/prefs.json")) << d->key();
  }
}

// Two devices that know each other only through the stand-in relay: a file
// written into one root appears in the other's without anyone asking for a
// pass (the writer's folder watch rescans and wakes the other device through
// the relay, and the woken device's pass fetches the file).
TEST(DeviceProgramTest, AFileWrittenOnOneDeviceAppearsOnTheOtherThroughTheRelay) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  fake::RelayStandIn relay;
  relay.acceptToken("team");
  const QString ca = dir.filePath("relay-ca.pem");
  ASSERT_TRUE(relay.writeCaFile(ca));
  const nlohmann::json extra{{"relay", relay.endpoint().toStdString()}, {"relay_ca", ca.toStdString()}};
  const std::vector<std::string> keys{"d1", "d2"};
  std::vector<std::unique_ptr<DeviceProgram>> devices;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const QString home = dir.filePath(QString::fromStdString(keys[i]));
    ASSERT_TRUE(QDir().mkpath(home));
    devices.push_back(std::make_unique<DeviceProgram>(keys[i], "127.0.0." + std::to_string(i + 1), home));
    devices.back()->start(keys, extra);
    ASSERT_FALSE(devices.back()->next("listening").empty()) << devices.back()->errors();
  }
  DeviceProgram& d1 = *devices[0];
  DeviceProgram& d2 = *devices[1];
  ASSERT_TRUE(spinUntil([&] { return relay.hasAgent("team", "d1") && relay.hasAgent("team", "d2"); }, kLimitMs))
      << d1.errors() << d2.errors();

  const auto arrives = [](DeviceProgram& at, const QString& rel, const std::string& content) {
    return spinUntil(
        [&] {
          QFile f(at.root() + "/" + rel);
          return f.open(QIODevice::ReadOnly) && f.readAll().toStdString() == content;
        },
        kLimitMs);
  };
  d1.write("from-d1.txt", "written on d1");
  EXPECT_TRUE(arrives(d2, "from-d1.txt", "written on d1")) << d1.errors() << d2.errors();
  d2.write("docs/from-d2.txt", "written on d2");
  EXPECT_TRUE(arrives(d1, "docs/from-d2.txt", "written on d2")) << d1.errors() << d2.errors();
  // They knew no address of each other: the first exchange went through
  // the relay (the answers then told them their direct addresses).
  bool forwarded = false;
  for (const auto& f : relay.forwarded()) forwarded = forwarded || f.device == "d1";
  EXPECT_TRUE(forwarded);
  EXPECT_FALSE(relay.wakes().empty());
  for (auto& d : devices) EXPECT_EQ(d->finish(), 0) << d->key() << "\n" << d->errors();
}

}  // namespace
}  // namespace ql::test
