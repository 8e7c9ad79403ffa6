#pragma once
// The hot-key watcher: Super+Alt+V (the Windows key, Alt and V) pastes the
// clipboard as a file onto the Desktop. The key is grabbed on the X
// server's root window with every combination of Caps Lock and Num Lock,
// so it works whatever lock is on; holding it down pastes once.

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace ql::paste {

class HotKeyGrab final : public QObject, public QAbstractNativeEventFilter {
 public:
  // `pressed` runs from the event loop after each press (never while an
  // earlier one still runs: a press during it runs once after it).
  explicit HotKeyGrab(std::function<void()> pressed);
  ~HotKeyGrab() override;
  HotKeyGrab(const HotKeyGrab&) = delete;
  HotKeyGrab& operator=(const HotKeyGrab&) = delete;

  // Grabs the key; false with the reason in `error` when the X server
  // refuses (another program holds the combination) or there is no X11
  // connection.
  bool grab(QString& error);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void ungrab();
  void run();

  std::function<void()> pressed_;
  void* connection_ = nullptr;  // xcb_connection_t, owned by Qt
  std::uint32_t root_ = 0;
  std::uint8_t keycode_ = 0;
  std::vector<std::uint16_t> grabbed_;  // modifier sets held
  bool held_ = false;                   // pressed and not yet released
  std::uint32_t releasedAt_ = 0;        // server time of the last release
  bool running_ = false;
  bool pending_ = false;
};

// The folder a hot-key paste goes to: the user's Desktop (XDG user folder
// "DESKTOP", else ~/Desktop), made when missing. Empty when it cannot be
// had.
QString hotKeyPasteFolder();

}  // namespace ql::paste
