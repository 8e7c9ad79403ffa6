#pragma once

#include "app/core/settings/floating_button_settings.h"
#include "app/core/state/notifier.h"

#include <QCoro/QCoroTask>

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace ql {

class SettingsStore;

// The seven kinds of floating button the desktop host can show, each
// switched on or off per account slot.
enum class FloatingButtonKind { vpn, remote, screenshot, photo, notes, voice, textNote };

inline constexpr std::array<FloatingButtonKind, 7> kFloatingButtonKinds = {
    FloatingButtonKind::vpn,   FloatingButtonKind::remote, FloatingButtonKind::screenshot, FloatingButtonKind::photo,
    FloatingButtonKind::notes, FloatingButtonKind::voice,  FloatingButtonKind::textNote,
};

std::string_view floatingButtonKindName(FloatingButtonKind kind);

// The stored flag of one kind for a slot, and its setter (through the
// accessor, so the one-time migration of the older global flags runs).
bool floatingButtonFlagForSlot(FloatingButtonSettings& settings, FloatingButtonKind kind, std::string_view clientId);
QCoro::Task<void> setFloatingButtonFlagForSlot(FloatingButtonSettings& settings, FloatingButtonKind kind,
                                               std::string clientId, bool on);

// The holder of one kind's switch: its value is the active slot's flag
// (rebuilt, without telling the host, when the active slot changes). A
// change stores the flag for the active slot, publishes it, and then sends
// the host the kind's configuration for every slot at once (`Apply`, made
// by the state container). The flag is stored before the host is told, so
// a failed host call leaves the new value stored and published; the
// failure reaches the caller. Operations run one after the other.
class FloatingButtonNotifier : public Notifier<bool> {
 public:
  using Apply = std::function<QCoro::Task<void>()>;

  FloatingButtonNotifier(SettingsStore& store, FloatingButtonKind kind, Apply apply);

  FloatingButtonKind kind() const { return kind_; }

  QCoro::Task<void> set(bool on);
  // `set` with the opposite of the value when its turn comes.
  QCoro::Task<void> toggle();
  // Sends the configuration again without a change.
  QCoro::Task<void> syncOverlay();

 private:
  QCoro::Task<void> setStep(bool on);
  QCoro::Task<void> toggleStep();
  QCoro::Task<void> syncStep();

  SettingsStore& store_;
  FloatingButtonKind kind_;
  Apply apply_;
};

}  // namespace ql
