// The game pads' A button read from event nodes. No input device exists
// here, so the nodes are pipes in a folder of the test's own, fed with the
// kernel's event records, and the pad check is the test's: which nodes are
// opened, which events count, and nodes coming and going.
#include "platform/linux/evdev_gamepad_buttons.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/input.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ql {
namespace {

class EvdevGamepadButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ql-gamepad-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override {
    for (int fd : writers_) ::close(fd);
    std::filesystem::remove_all(folder_);
  }

  // A node; its writer end is opened once a reader holds it.
  void node(const std::string& name) { ASSERT_EQ(::mkfifo((folder_ + "/" + name).c_str(), 0600), 0); }
  int writer(const std::string& name) {
    const int fd = ::open((folder_ + "/" + name).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) writers_.push_back(fd);
    return fd;
  }
  static void send(int fd, std::vector<input_event> events) {
    ASSERT_EQ(::write(fd, events.data(), events.size() * sizeof(input_event)),
              static_cast<ssize_t>(events.size() * sizeof(input_event)));
  }
  static input_event key(int code, int value) {
    input_event e{};
    e.type = EV_KEY;
    e.code = static_cast<__u16>(code);
    e.value = value;
    return e;
  }

  EvdevGamepadButtons pads() {
    GamepadButtonsOptions options;
    options.folder = folder_;
    // The pads are the nodes whose names say so (event1 stands for a keyboard).
    options.isGamepad = [](int, const std::string& path) { return path.back() != '1'; };
    return EvdevGamepadButtons(options);
  }

  std::string folder_;
  std::vector<int> writers_;
};

TEST_F(EvdevGamepadButtonsTest, OnlyTheAButtonOfAPadCounts) {
  node("event0");
  node("event1");
  node("mouse0");
  EvdevGamepadButtons buttons = pads();
  const std::vector<int> fds = buttons.Rescan();
  ASSERT_EQ(fds.size(), 1u);
  const int pad = writer("event0");
  ASSERT_GE(pad, 0);
  EXPECT_LT(writer("event1"), 0) << "a node that is no pad stays closed";

  input_event sync{};
  sync.type = EV_SYN;
  const struct {
    std::vector<input_event> events;
    std::vector<GamepadPress> presses;
  } cases[] = {
      {{key(BTN_SOUTH, 1), sync}, {GamepadPress::down}},
      {{key(BTN_SOUTH, 2), key(BTN_SOUTH, 2)}, {GamepadPress::repeat, GamepadPress::repeat}},
      {{key(BTN_SOUTH, 0)}, {GamepadPress::up}},
      {{key(BTN_EAST, 1), key(BTN_EAST, 0), key(KEY_ENTER, 1), sync}, {}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    if (!c.events.empty()) send(pad, c.events);
    EXPECT_EQ(buttons.Read(fds[0]), c.presses);
  }
  // More events than one read takes: all of them, in order.
  std::vector<input_event> many;
  for (int i = 0; i < 100; ++i) many.push_back(key(BTN_SOUTH, i % 2 == 0 ? 1 : 0));
  send(pad, many);
  const std::vector<GamepadPress> got = buttons.Read(fds[0]);
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), GamepadPress::down);
  EXPECT_EQ(got.back(), GamepadPress::up);
}

TEST_F(EvdevGamepadButtonsTest, PadsThatComeAndGoAreFollowed) {
  node("event0");
  EvdevGamepadButtons buttons = pads();
  const std::vector<int> first = buttons.Rescan();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(buttons.Rescan(), first) << "an open pad is not opened again";

  node("event2");
  std::filesystem::remove(folder_ + "/event0");
  const std::vector<int> second = buttons.Rescan();
  ASSERT_EQ(second.size(), 1u);
  const int pad = writer("event2");
  ASSERT_GE(pad, 0);
  send(pad, {key(BTN_SOUTH, 1)});
  EXPECT_EQ(buttons.Read(second[0]), std::vector<GamepadPress>{GamepadPress::down});

  std::filesystem::remove(folder_ + "/event2");
  EXPECT_TRUE(buttons.Rescan().empty());
  GamepadButtonsOptions none;
  none.folder = folder_ + "/missing";
  EXPECT_TRUE(EvdevGamepadButtons(none).Rescan().empty());
}

}  // namespace
}  // namespace ql
