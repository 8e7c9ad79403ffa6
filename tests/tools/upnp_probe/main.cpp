// upnp_probe map PORT DESCRIPTION | unmap PORT | server-move FROM TO
//
// Discovers the home router with the default settings, maps (or unmaps) a
// TCP port on it and asks for its external address; prints "key value"
// lines: gateway, service, local, mapped or deleted, external, home. Exits
// 0 when a gateway was found.
//
// server-move runs the own VLESS server's controller as the application
// does, with a stand-in host that accepts every start: starts it on FROM,
// then moves it to TO; prints started_run, started_mapped, moved_run,
// moved_mapped, external.
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/upnp/home_lan.h"
#include "app/core/upnp/upnp_client.h"
#include "tests/fakes/fake_host/fake_host.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <iostream>
#include <string>

namespace {

const char* yesNo(bool b) { return b ? "yes" : "no"; }

QCoro::Task<int> serverMove(int from, int to) {
  QTemporaryDir dir;
  ql::PrefsStore prefs(dir.filePath("prefs.json"));
  ql::MemorySecureStore secure;
  ql::test::FakeHost host;
  host.answer("startSelfServer", ql::HostOutcome::ok());
  host.answer("stopSelfServer", ql::HostOutcome::ok());
  host.answer("selfServerGenKeys",
              ql::HostOutcome::ok(QVariantMap{{"privateKey", "private-key"}, {"publicKey", "public-key"}}));
  ql::VpnPlatformChannel channel(host, host);
  ql::OwnServerOptions options;
  // The router's address is enough; nothing is asked outside the namespace.
  options.network.externalIp.services = {};
  ql::SelfServerController controller(channel, prefs, secure, options);
  co_await controller.build();
  ql::SelfServerParams first = controller.current().params.copyWith({.port = from});
  co_await controller.updateParams(first);
  co_await controller.start();
  std::cout << "started_run " << yesNo(controller.current().run == ql::SelfServerRunState::running) << "\n"
            << "started_mapped " << yesNo(controller.current().upnp.ok) << "\n";
  ql::SelfServerParams moved = controller.current().params.copyWith({.port = to});
  co_await controller.updateParams(moved);
  std::cout << "moved_run " << yesNo(controller.current().run == ql::SelfServerRunState::running) << "\n"
            << "moved_mapped " << yesNo(controller.current().upnp.ok) << "\n"
            << "external " << controller.current().externalHost.value_or("none") << std::endl;
  co_return 0;
}

QCoro::Task<int> run(QStringList args) {
  if (args.value(0) == QLatin1String("server-move"))
    co_return co_await serverMove(args.value(1).toInt(), args.value(2).toInt());
  const bool map = args.value(0) == QLatin1String("map");
  bool ok = false;
  const int port = args.value(1).toInt(&ok);
  if ((!map && args.value(0) != QLatin1String("unmap")) || !ok) {
    std::cout << "usage upnp_probe map PORT DESCRIPTION | unmap PORT\n";
    co_return 2;
  }
  ql::UpnpClient client;
  const std::optional<ql::UpnpGateway> gateway = co_await client.discover();
  if (!gateway) {
    std::cout << "gateway none\n";
    co_return 1;
  }
  std::cout << "gateway " << gateway->controlUrl.toString().toStdString() << "\n"
            << "service " << gateway->serviceType.toStdString() << "\n"
            << "local " << gateway->localAddress.toStdString() << "\n";
  if (map) {
    const bool mapped = co_await client.addMapping(*gateway, port, args.value(2));
    std::cout << "mapped " << (mapped ? "yes" : "no") << "\n";
  } else {
    const bool deleted = co_await client.deleteMapping(*gateway, port);
    std::cout << "deleted " << (deleted ? "yes" : "no") << "\n";
  }
  const std::optional<QString> external = co_await client.externalIp(*gateway);
  std::cout << "external " << (external ? external->toStdString() : std::string("none")) << "\n"
            << "home " << ql::detectHomeLanSubnet().value_or("none") << std::endl;
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoro::connect(run(app.arguments().mid(1)), &app, [&app](int code) { app.exit(code); });
  return app.exec();
}
