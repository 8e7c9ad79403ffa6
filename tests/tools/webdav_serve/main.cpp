// webdav_serve --root DIR --user U --password P --port N [--read-only]
//              [--slot ID] [--direct A,B] [--index-support DIR]
//              [--trash keep|fail] [--listen ADDR] [--lang ru|en] [--ffmpeg PATH|none]
// Starts one WebDavServer, prints "listening on <port>" once bound and serves
// until SIGTERM or SIGINT. --port 0 takes a free port. --trash keep moves
// deleted and replaced items into "<root>/Корзина" (a stand-in for the slot's
// trash); --trash fail refuses every move into the trash. --lang picks the web
// page's language; --ffmpeg sets the program the remux runs ("none": as if
// ffmpeg were not installed).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "app/core/fileserver/folder_index.h"
#include "app/core/fileserver/st_ignore.h"
#include "app/core/fileserver/webdav_server.h"

namespace {

int signalPipe[2];

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

class FolderTrash : public ql::ServerTrash {
 public:
  FolderTrash(QString root, bool fail) : root_(std::move(root)), fail_(fail) {}
  QCoro::Task<bool> moveIn(std::string absolutePath) override {
    if (fail_) co_return false;
    const QString from = QString::fromStdString(absolutePath);
    const QString dir = root_ + QLatin1Char('/') + ql::kTrashFolderName;
    QDir().mkpath(dir);
    QString to = dir + QLatin1Char('/') + QFileInfo(from).fileName();
    for (int i = 1; QFileInfo::exists(to); ++i) to = dir + QLatin1Char('/') + QString::number(i) + QLatin1Char('_') + QFileInfo(from).fileName();
    co_return QDir().rename(from, to);
  }

 private:
  QString root_;
  bool fail_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ql::WebDavServer::Config config;
  config.listenAddress = QHostAddress(QHostAddress::LocalHost);
  QString indexSupport;
  QString trashMode;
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
    if (a == "--root") config.rootPath = QDir(next()).absolutePath();
    else if (a == "--user") config.username = next();
    else if (a == "--password") config.password = next();
    else if (a == "--port") config.port = next().toInt();
    else if (a == "--read-only") config.readOnly = true;
    else if (a == "--slot") config.slotIdentity = next();
    else if (a == "--direct") direct = next().split(',', Qt::SkipEmptyParts);
    else if (a == "--index-support") indexSupport = next();
    else if (a == "--trash") trashMode = next();
    else if (a == "--listen") config.listenAddress = QHostAddress(next());
    else if (a == "--lang") config.lang = next();
    else if (a == "--ffmpeg") {
      const QString path = next();
      config.findFfmpeg = [path] { return path == "none" ? std::nullopt : std::optional<QString>(path); };
    }
    else {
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
  std::unique_ptr<ql::FolderIndex> index;
  if (!indexSupport.isEmpty()) {
    ql::FolderIndex::Options options;
    options.supportDir = indexSupport;
    index = std::make_unique<ql::FolderIndex>("d1", config.rootPath.toStdString(), options);
    server.setIndex(index.get());
  }
  std::unique_ptr<FolderTrash> trash;
  if (!trashMode.isEmpty()) {
    trash = std::make_unique<FolderTrash>(config.rootPath, trashMode == "fail");
    server.setTrash(trash.get());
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
