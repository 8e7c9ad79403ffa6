// upnp_probe map PORT DESCRIPTION | unmap PORT
//
// Discovers the home router with the default settings, maps (or unmaps) a
// TCP port on it and asks for its external address; prints "key value"
// lines: gateway, service, local, mapped or deleted, external, home. Exits
// 0 when a gateway was found.
#include "app/core/upnp/home_lan.h"
#include "app/core/upnp/upnp_client.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <iostream>
#include <string>

namespace {

QCoro::Task<int> run(QStringList args) {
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
