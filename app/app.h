#pragma once
// The boundary between the desktop host and the application library
// (libapp.so in the host's "data" folder).

#include <string>
#include <vector>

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
};

// The application's entry point: builds its root widget, which the host
// places in its main window and owns from then on. Called on the UI thread
// once the QApplication exists; null when the application cannot start.
QWidget* createAppRoot(HostChannels& host);

}  // namespace ql
