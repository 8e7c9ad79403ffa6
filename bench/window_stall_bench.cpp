// How late the window's thread gets while the file server on it is under
// load: a 5 ms timer on the GUI thread remembers its longest lateness (as
// `StallMeter` does for the hash bench) first while `wrk` hammers the file
// server served from this thread, then while an index sync pull runs here.
//
//   window_stall_bench --serve=D --probe=/path --source=URL --dest=D2
//                      --support=S [--seconds=10] [--connections=32]
//                      [--threads=4] [--wrk=wrk]
//     serves D on 127.0.0.1 (user u, password pw); wrk asks for --probe
//     for --seconds; then one pull of --source's index into the empty D2
//
// Output: "key value" lines; "wrk_skipped 1" without wrk.

#include "app/core/fileserver/webdav_server.h"
#include "app/core/sync/indexed_sync_service.h"
#include "bench/bench_util.h"
#include "bench/sync_pull.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <filesystem>
#include <iostream>
#include <optional>

using namespace ql;

namespace {

struct WrkRun {
  double requestsPerSecond = 0;
  double worstStallMs = 0;
  bool ran = false;
};

WrkRun hammer(const QString& wrk, int port, const std::string& probe, int seconds, int connections, int threads) {
  WrkRun out;
  const QString program = QStandardPaths::findExecutable(wrk);
  if (program.isEmpty()) return out;
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  // Basic u:pw, the credentials the server below is given.
  const QStringList args{QStringLiteral("-t%1").arg(threads),
                         QStringLiteral("-c%1").arg(connections),
                         QStringLiteral("-d%1s").arg(seconds),
                         QStringLiteral("-H"),
                         QStringLiteral("Authorization: Basic dTpwdw=="),
                         QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QString::fromStdString(probe))};
  process.start(program, args);
  if (!process.waitForStarted(10000)) {
    std::cerr << "wrk did not start: " << process.errorString().toStdString() << "\n";
    return out;
  }
  std::optional<bench::StallMeter> stalls(std::in_place);
  if (process.state() != QProcess::NotRunning) loop.exec();
  out.worstStallMs = stalls->worstMs();
  stalls.reset();
  const QString text = QString::fromLocal8Bit(process.readAll());
  const auto m = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(text);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !m.hasMatch()) {
    std::cerr << "wrk failed: " << text.toStdString() << "\n";
    return out;
  }
  out.requestsPerSecond = m.captured(1).toDouble();
  out.ran = true;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const std::string serve = bench::arg(argc, argv, "serve", "");
  const std::string probe = bench::arg(argc, argv, "probe", "");
  const QString source = QString::fromStdString(bench::arg(argc, argv, "source", ""));
  const std::string dest = bench::arg(argc, argv, "dest", "");
  const QString support = QString::fromStdString(bench::arg(argc, argv, "support", ""));
  if (serve.empty() || probe.empty() || source.isEmpty() || dest.empty() || support.isEmpty()) {
    std::cerr << "usage: window_stall_bench --serve=D --probe=/path --source=URL --dest=D2 --support=S\n";
    return 2;
  }
  const int seconds = std::max(1, std::stoi(bench::arg(argc, argv, "seconds", "10")));
  const int connections = std::max(1, std::stoi(bench::arg(argc, argv, "connections", "32")));
  const int threads = std::max(1, std::stoi(bench::arg(argc, argv, "threads", "4")));
  const QString wrk = QString::fromStdString(bench::arg(argc, argv, "wrk", "wrk"));

  WebDavServer::Config config;
  config.rootPath = QString::fromStdString(std::filesystem::absolute(serve).string());
  config.username = QStringLiteral("u");
  config.password = QStringLiteral("pw");
  config.listenAddress = QHostAddress(QHostAddress::LocalHost);
  WebDavServer server(config);
  server.start();

  const WrkRun load = hammer(wrk, server.boundPort(), probe, seconds, connections, threads);
  if (load.ran) {
    std::cout << "wrk_requests_per_s " << load.requestsPerSecond << "\n"
              << "wrk_max_stall_ms " << load.worstStallMs << "\n";
  } else {
    std::cout << "wrk_skipped 1\n";
  }

  // The pull, as a sync pass runs it: on this thread, into an empty root.
  std::optional<bench::StallMeter> stalls(std::in_place);
  double pullStall = 0;
  bench::SyncPullOptions options;
  options.source = source;
  options.dest = dest;
  options.support = support;
  options.pulled = [&] {
    pullStall = stalls->worstMs();
    stalls.reset();
  };
  const std::optional<bench::SyncPullResult> pulled = bench::syncPull(options);
  if (!pulled) return 1;
  const IndexedSyncResult& r = pulled->result;
  const double pullSeconds = pulled->seconds;
  server.stop();
  std::cout << "pull_seconds " << pullSeconds << "\n"
            << "pull_downloaded " << r.downloaded << "\n"
            << "pull_failed " << r.failed << "\n"
            << "pull_max_stall_ms " << pullStall << "\n";
  return r.failed == 0 ? 0 : 1;
}
