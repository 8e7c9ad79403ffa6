#pragma once
// GamepadButtons over the kernel's event devices. A node is kept when it
// reports BTN_SOUTH (the A button of every game-pad layout) among its keys;
// keyboards and mice do not. The desktop user may read game pads (the
// system's device rules give the seat's user access to joysticks), not
// keyboards, so only pads are ever opened for long.

#include "common/unique_fd.h"
#include "platform/gamepad_buttons.h"

#include <map>
#include <string>
#include <vector>

namespace ql {

class EvdevGamepadButtons final : public GamepadButtons {
 public:
  explicit EvdevGamepadButtons(GamepadButtonsOptions options = {});

  std::vector<int> Rescan() override;
  std::vector<GamepadPress> Read(int fd) override;

 private:
  GamepadButtonsOptions options_;
  std::map<std::string, UniqueFd> open_;  // by the node's path
};

}  // namespace ql
