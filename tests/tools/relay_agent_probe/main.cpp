// relay_agent_probe RELAY CA_FILE TOKEN DEVICE ROOT USER PASSWORD
// Serves ROOT (Basic credentials USER/PASSWORD) through a relay agent
// connected to RELAY ("host:port", trusting only CA_FILE). Prints
// "connected" once the agent is connected; when standard input ends it
// stops, prints "peak_rss_kb <n>" and exits 0.

#include "app/core/fileserver/webdav_server.h"
#include "app/core/relay/remote_access_agent.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>

#include <cstdio>
#include <unistd.h>

namespace {

// VmHWM of this process image (getrusage's ru_maxrss survives exec).
long long peakResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 8) {
    std::fprintf(stderr, "usage: relay_agent_probe RELAY CA_FILE TOKEN DEVICE ROOT USER PASSWORD\n");
    return 2;
  }
  ql::WebDavServer::Config config;
  config.rootPath = args[5];
  config.username = args[6];
  config.password = args[7];
  config.listenAddress = QHostAddress::LocalHost;
  config.findFfmpeg = [] { return std::optional<QString>(); };
  ql::WebDavServer server(config);

  ql::RemoteAccessAgent::Environment env;
  env.settings.testCaCertificates = QSslCertificate::fromPath(args[2]);
  ql::RemoteAccessAgent::Params params;
  params.relays = {args[1]};
  params.token = args[3];
  params.deviceKey = args[4];
  params.deviceName = QStringLiteral("probe");
  params.lang = QStringLiteral("ru");
  params.server = [&server](ql::HttpExchange& ex) { return server.handle(ex); };
  params.onRelay = [](const QString&) {};
  params.onConnected = [] {
    std::printf("connected\n");
    std::fflush(stdout);
  };
  ql::RemoteAccessAgent agent(params, env);
  agent.start();

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) return;
    input.setEnabled(false);
    std::printf("peak_rss_kb %lld\n", peakResidentKb());
    std::fflush(stdout);
    app.quit();
  });
  return app.exec();
}
