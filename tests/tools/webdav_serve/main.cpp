// webdav_serve --root DIR --user U --password P --port N [--read-only]
//              [--slot ID] [--direct A,B] [--index-support DIR [--device KEY] [--scan]]
//              [--trash DAYS|keep] [--listen ADDR] [--lang ru|en] [--ffmpeg PATH|none]
//              [--remux-stall-ms N]
// Starts one WebDavServer, prints "listening on <port>" once bound and serves
// until SIGTERM or SIGINT. --port 0 takes a free port. --trash gives the
// server the root's trash with that retention in days ("keep": 30; 0:
// deletions are final);
// --index-support gives it a folder index kept in that folder, of device
// --device (default "d1"); --scan scans the root into it once before the
// server listens.
// --lang picks the web page's language; --ffmpeg sets the program the remux
// runs ("none": as if ffmpeg were not installed); --remux-stall-ms how long
// the remux waits on ffmpeg's output before it gives up.

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/file_trash.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/fileserver/webdav_server.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2];

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ql::WebDavServer::Config config;
  config.listenAddress = QHostAddress(QHostAddress::LocalHost);
  QString indexSupport;
  QString trashDays;
  QString device = QStringLiteral("d1");
  bool scan = false;
  QStringList direct;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    const auto next = [&]() -> QString {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "%s needs a value\n", qPrintable(a));
        std::exit(2);
      }
      return args[++i];
    };
    if (a == "--root")
      config.rootPath = QDir(next()).absolutePath();
    else if (a == "--user")
      config.username = next();
    else if (a == "--password")
      config.password = next();
    else if (a == "--port")
      config.port = next().toInt();
    else if (a == "--read-only")
      config.readOnly = true;
    else if (a == "--slot")
      config.slotIdentity = next();
    else if (a == "--direct")
      direct = next().split(',', Qt::SkipEmptyParts);
    else if (a == "--index-support")
      indexSupport = next();
    else if (a == "--device")
      device = next();
    else if (a == "--scan")
      scan = true;
    else if (a == "--trash")
      trashDays = next();
    else if (a == "--listen")
      config.listenAddress = QHostAddress(next());
    else if (a == "--lang")
      config.lang = next();
    else if (a == "--ffmpeg") {
      const QString path = next();
      config.findFfmpeg = [path] { return path == "none" ? std::nullopt : std::optional<QString>(path); };
    } else if (a == "--remux-stall-ms") {
      config.remuxStallMs = next().toInt();
    } else {
      std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
      return 2;
    }
  }
  if (config.rootPath.isEmpty() || config.username.isEmpty()) {
    std::fprintf(stderr, "usage: webdav_serve --root DIR --user U --password P --port N [--read-only]\n");
    return 2;
  }

  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return 1;
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] { app.quit(); });

  ql::WebDavServer server(config);
  server.setDirectEndpoints(direct);
  // The hash cache lives beside the index, not in the user's support folder.
  std::shared_ptr<ql::FileHashCache> hashes;
  if (!indexSupport.isEmpty()) {
    ql::FileHashCache::Options cacheOptions;
    cacheOptions.supportDir = indexSupport;
    hashes = std::make_shared<ql::FileHashCache>(cacheOptions);
    server.setHashCache(hashes);
    ql::FolderIndex::Options options;
    options.supportDir = indexSupport;
    options.hashes = hashes.get();
    auto index = std::make_shared<ql::FolderIndex>(device.toStdString(), config.rootPath.toStdString(), options);
    if (scan) {
      QEventLoop wait;
      bool done = false;
      auto scanning = [](std::shared_ptr<ql::FolderIndex> index, bool& done, QEventLoop& wait) -> QCoro::Task<void> {
        co_await index->scan();
        done = true;
        wait.quit();
      }(index, done, wait);
      if (!done) wait.exec();
    }
    server.setIndex(std::move(index));
  }
  if (!trashDays.isEmpty()) {
    const int days = trashDays == "keep" ? 30 : trashDays.toInt();
    server.setTrash(std::make_shared<ql::FileTrash>(config.rootPath.toStdString(), days));
  }
  try {
    server.start();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot listen: %s\n", e.what());
    return 1;
  }
  std::printf("listening on %d\n", server.boundPort());
  std::fflush(stdout);
  const int rc = app.exec();
  server.stop();
  return rc;
}
