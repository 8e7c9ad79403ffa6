#include "paste_helper/hotkey_watcher.h"

#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace ql::paste {

namespace {

constexpr std::uint32_t kKeysymLowerV = 0x0076;
constexpr std::uint32_t kKeysymUpperV = 0x0056;
// Super is Mod4 and Alt Mod1 in every standard keymap; Num Lock is Mod2.
constexpr std::uint16_t kModifiers = XCB_MOD_MASK_4 | XCB_MOD_MASK_1;
constexpr std::uint16_t kLockMasks[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

xcb_connection_t* xcb(void* connection) { return static_cast<xcb_connection_t*>(connection); }

std::uint8_t keycodeOf(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr), &std::free);
  if (!mapping) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
  const int perCode = mapping->keysyms_per_keycode;
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j < perCode; ++j) {
      const xcb_keysym_t sym = syms[i * perCode + j];
      if (sym == kKeysymLowerV || sym == kKeysymUpperV) return std::uint8_t(setup->min_keycode + i);
    }
  }
  return 0;
}

}  // namespace

HotKeyGrab::HotKeyGrab(std::function<void()> pressed) : pressed_(std::move(pressed)) {}

HotKeyGrab::~HotKeyGrab() { ungrab(); }

bool HotKeyGrab::grab(QString& error) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) {
    error = QStringLiteral("the hot key needs an X11 session");
    return false;
  }
  connection_ = x11->connection();
  xcb_connection_t* c = xcb(connection_);
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  keycode_ = keycodeOf(c);
  if (keycode_ == 0) {
    error = QStringLiteral("the keyboard has no V key");
    return false;
  }
  for (std::uint16_t lock : kLockMasks) {
    const std::uint16_t mods = kModifiers | lock;
    xcb_void_cookie_t cookie =
        xcb_grab_key_checked(c, 1, root_, mods, keycode_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    if (xcb_generic_error_t* e = xcb_request_check(c, cookie)) {
      const int code = e->error_code;
      std::free(e);
      ungrab();
      error = code == XCB_ACCESS ? QStringLiteral("Super+Alt+V is taken by another program")
                                 : QStringLiteral("the X server refused Super+Alt+V (error %1)").arg(code);
      return false;
    }
    grabbed_.push_back(mods);
  }
  QCoreApplication::instance()->installNativeEventFilter(this);
  return true;
}

void HotKeyGrab::ungrab() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
  if (connection_ == nullptr || grabbed_.empty()) return;
  for (std::uint16_t mods : grabbed_) xcb_ungrab_key(xcb(connection_), keycode_, root_, mods);
  xcb_flush(xcb(connection_));
  grabbed_.clear();
}

bool HotKeyGrab::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  const std::uint8_t type = event->response_type & 0x7F;
  if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
  if (key->event != root_ || key->detail != keycode_) return false;
  if (type == XCB_KEY_RELEASE) {
    held_ = false;
    releasedAt_ = key->time;
    return true;
  }
  // The server repeats a held key as a release and a press with one time
  // stamp (or, where a client asked for it, as presses alone).
  if ((key->state & kModifiers) != kModifiers || held_ || key->time == releasedAt_) return true;
  held_ = true;
  // Out of the event filter: the X server holds the keyboard for us until
  // the key is released, and the paste may open a message box.
  QTimer::singleShot(0, this, [this] { run(); });
  return true;
}

void HotKeyGrab::run() {
  if (running_) {
    pending_ = true;
    return;
  }
  running_ = true;
  do {
    pending_ = false;
    pressed_();
  } while (pending_);
  running_ = false;
}

QString hotKeyPasteFolder() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (desktop.isEmpty() || !QDir().mkpath(desktop)) return {};
  return desktop;
}

}  // namespace ql::paste
