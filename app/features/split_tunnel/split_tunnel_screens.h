#pragma once

#include "app/ui/shell/screen_registry.h"

namespace ql {

class MockLocationServices;
class SplitTunnelNotifier;
class DeviceFace;

// "/split-tunneling": the split-tunnel settings through their holder; the
// host lists the programs and picks one from disk.
ScreenPage splitTunnelScreen(SplitTunnelNotifier& notifier, DeviceFace& host);
// "/mock-location".
ScreenPage mockLocationScreen(MockLocationServices& services);

}  // namespace ql
