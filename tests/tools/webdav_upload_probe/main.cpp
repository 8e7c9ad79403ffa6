// webdav_upload_probe URL FILE [PASSWORD]
// Uploads FILE to URL (encrypted when PASSWORD is given), then prints
// "peak_rss_kb <n>" and exits 0; on failure prints the error and exits 1.

#include "app/core/webdav/webdav_dav_client.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

// VmHWM of this process image. (getrusage's ru_maxrss survives exec, so it
// would report the launching process's peak when that was higher.)
long long peakResidentKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

QCoro::Task<void> run(QString url, QString file, QString password, int* exitCode) {
  ql::WebDavDavClient client(QStringLiteral("probe"), password);
  client.setTransferEncryption(!password.isEmpty());
  try {
    co_await client.upload(url, file);
    std::printf("peak_rss_kb %lld\n", peakResidentKb());
    *exitCode = 0;
  } catch (const std::exception& e) {
    std::printf("upload failed: %s\n", e.what());
    *exitCode = 1;
  }
  QCoreApplication::exit(*exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: webdav_upload_probe URL FILE [PASSWORD]\n");
    return 2;
  }
  int exitCode = 1;
  QTimer::singleShot(0, [&] { run(args[1], args[2], args.value(3), &exitCode); });
  app.exec();
  std::fflush(stdout);
  return exitCode;
}
