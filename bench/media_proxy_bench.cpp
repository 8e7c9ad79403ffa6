// Runs one media proxy in front of a WebDAV server for bench/media_proxy.sh:
// prints the local address of the given remote file and the transfer key,
// then serves until it is killed.

#include "app/core/webdav/media_decrypt_proxy.h"
#include "app/core/webdav/webdav_dav_client.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: media_proxy_bench <origin> <user> <password> <remote url>\n");
    return 2;
  }
  const QString origin = QString::fromLocal8Bit(argv[1]);
  const QString user = QString::fromLocal8Bit(argv[2]);
  const QString password = QString::fromLocal8Bit(argv[3]);
  ql::MediaDecryptProxy proxy;
  proxy.start(QUrl(origin), ql::WebDavDavClient(user, password).authHeaders());
  const auto crypto = ql::FsE2eCrypto::derive(password);
  const QByteArray key = crypto ? QByteArray(reinterpret_cast<const char*>(crypto->key().data()),
                                             static_cast<qsizetype>(crypto->key().size()))
                                : QByteArray();
  std::printf("%s %s\n", proxy.localUrlFor(QString::fromLocal8Bit(argv[4])).toUtf8().constData(),
              key.toHex().constData());
  std::fflush(stdout);
  return app.exec();
}
