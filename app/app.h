#pragma once
// The boundary between the desktop host and the application library
// (libapp.so in the host's "data" folder).

#include "common/status.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QObject;
class QWidget;

namespace ql {

namespace channel {
class ChannelMessenger;
}

// What the host hands the application: the messenger that carries
// "quilvpn/vpn", "quilvpn/tray" and "quilvpn/vpn_status", and every
// command-line argument after the program name (deep links included; the
// application validates them).
struct HostChannels {
  channel::ChannelMessenger& messenger;
  std::vector<std::string> arguments;
  // Starts the program anew and quits this host through its teardown,
  // after letting the single-instance guard go (so the new process is not
  // turned away). A failure says why the new process did not start. Null
  // when the host cannot do that.
  std::function<Status()> relaunch;
};

// The application's entry point: builds its root widget, which the host
// places in its main window and owns from then on. Called on the UI thread
// once the QApplication exists; null when the application cannot start.
QWidget* createAppRoot(HostChannels& host);

// Starts the windowless entry point of that name ("overlayActionMain",
// "remoteAutoStartMain", "notesPasteMain") in this engine instance instead of
// the application: it asks and reports on its own channel of the messenger
// ("quilvpn/overlay_action", "quilvpn/remote_autostart", "quilvpn/notes_paste").
// The host keeps the returned object for as long as the instance lives and
// destroys it to end it (after the job's last report); null for another name.
// Called on the UI thread once the QCoreApplication exists.
std::unique_ptr<QObject> startEntryPoint(std::string_view name, HostChannels& host);

// The host's event dispatch caught an exception that an event handler or a
// slot let escape (it is not let through the event loop): recorded in the
// application's error log, with the receiving object as the place.
void reportUiFailure(std::exception_ptr error, const QObject* receiver) noexcept;

}  // namespace ql
