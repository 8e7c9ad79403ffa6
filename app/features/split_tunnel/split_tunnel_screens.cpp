/*
 * Pairs each screen's QML page with a newly allocated model built over the services the caller
 * passes in. Every call makes a fresh model, and the last field of ScreenPage stays empty.
 */
#include "app/features/split_tunnel/split_tunnel_screens.h"

#include "app/features/split_tunnel/mock_location_model.h"
#include "app/features/split_tunnel/split_tunnel_model.h"

namespace ql {

ScreenPage splitTunnelScreen(SplitTunnelNotifier& notifier, DeviceFace& host) {
  return {
      QUrl(QStringLiteral("qrc:/Quillon/SplitTunnel/SplitTunnelPage.qml")), new SplitTunnelModel(notifier, host), {}};
}

ScreenPage mockLocationScreen(MockLocationServices& services) {
  return {QUrl(QStringLiteral("qrc:/Quillon/SplitTunnel/MockLocationPage.qml")), new MockLocationModel(services), {}};
}

}  // namespace ql
