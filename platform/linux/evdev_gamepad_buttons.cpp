#include "platform/linux/evdev_gamepad_buttons.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ql {
namespace {

bool ReportsButtonA(int fd, const std::string&) {
  unsigned long keys[(KEY_MAX + 1 + CHAR_BIT * sizeof(long) - 1) / (CHAR_BIT * sizeof(long))] = {};
  if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) return false;
  constexpr unsigned kBits = CHAR_BIT * sizeof(long);
  return (keys[BTN_SOUTH / kBits] >> (BTN_SOUTH % kBits)) & 1UL;
}

std::set<std::string> EventNodes(const std::string& folder) {
  std::set<std::string> nodes;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return nodes;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("event", 0) == 0) nodes.insert(folder + "/" + name);
  }
  ::closedir(dir);
  return nodes;
}

}  // namespace

EvdevGamepadButtons::EvdevGamepadButtons(GamepadButtonsOptions options) : options_(std::move(options)) {
  if (!options_.isGamepad) options_.isGamepad = ReportsButtonA;
}

std::vector<int> EvdevGamepadButtons::Rescan() {
  const std::set<std::string> nodes = EventNodes(options_.folder);
  for (auto it = open_.begin(); it != open_.end();) {
    it = nodes.count(it->first) != 0 ? std::next(it) : open_.erase(it);
  }
  for (const std::string& path : nodes) {
    if (open_.count(path) != 0) continue;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // Nodes the user may not read (keyboards, mice) are not pads anyway.
    if (fd.get() < 0 || !options_.isGamepad(fd.get(), path)) continue;
    open_.emplace(path, std::move(fd));
  }
  std::vector<int> fds;
  for (const auto& [path, fd] : open_) fds.push_back(fd.get());
  return fds;
}

std::vector<GamepadPress> EvdevGamepadButtons::Read(int fd) {
  std::vector<GamepadPress> presses;
  input_event events[64];
  for (;;) {
    const ssize_t got = ::read(fd, events, sizeof events);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // ENODEV: unplugged. Any other error leaves the device as unusable.
        for (auto it = open_.begin(); it != open_.end(); ++it) {
          if (it->second.get() == fd) {
            open_.erase(it);
            break;
          }
        }
      }
      return presses;
    }
    // The kernel hands out whole events only.
    const std::size_t count = static_cast<std::size_t>(got) / sizeof(input_event);
    for (std::size_t i = 0; i < count; ++i) {
      const input_event& e = events[i];
      if (e.type != EV_KEY || e.code != BTN_SOUTH) continue;
      presses.push_back(e.value == 0 ? GamepadPress::up : e.value == 2 ? GamepadPress::repeat : GamepadPress::down);
    }
    if (count < sizeof events / sizeof events[0]) return presses;
  }
}

std::unique_ptr<GamepadButtons> MakeGamepadButtons(GamepadButtonsOptions options) {
  return std::make_unique<EvdevGamepadButtons>(std::move(options));
}

}  // namespace ql
