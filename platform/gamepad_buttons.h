#pragma once
// The game pads' A button, which a television set-up uses as the remote's OK.
// A game pad is not a keyboard: the windowing system gives no key for its
// buttons, so the application reads them from the system's input devices.
// Driven by its owner's event loop: each descriptor `Rescan()` returns
// becomes readable when events wait, and `Read()` takes them without
// blocking. No threads of its own.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ql {

enum class GamepadPress { down, repeat, up };

class GamepadButtons {
 public:
  virtual ~GamepadButtons() = default;
  // Opens the game pads present now that are not open yet and closes those
  // that went; call it again when devices come or go. The descriptors of
  // every open game pad.
  virtual std::vector<int> Rescan() = 0;
  // The A button's presses waiting on `fd` (possibly none); never blocks. A
  // device unplugged meanwhile is closed and leaves the list.
  virtual std::vector<GamepadPress> Read(int fd) = 0;
};

struct GamepadButtonsOptions {
  // Where the input devices' nodes are ("event<N>" in it).
  std::string folder = "/dev/input";
  // Whether the device open on `fd` (at `path`) is a game pad; empty: it
  // reports the A button among its keys.
  std::function<bool(int fd, const std::string& path)> isGamepad;
};

// The system's game pads (evdev on Linux).
std::unique_ptr<GamepadButtons> MakeGamepadButtons(GamepadButtonsOptions options = {});

}  // namespace ql
