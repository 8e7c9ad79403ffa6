// The remote folder browser's transfer code on its own, for
// bench/webdav_browse.sh: "save" downloads one entry of a folder (a file or
// a whole tree) into a local folder the way the browser's save does;
// "upload" puts local files and folders into a remote folder the way a drop
// does. Prints "seconds <s>" and "files <n>".
//   webdav_browse_bench save <folder url> <entry name> <local folder> <user> <password>
//   webdav_browse_bench upload <folder url> <local path> <user> <password>
#include "app/core/webdav/webdav_dav_client.h"
#include "app/features/webdav_client/webdav_browse_ops.h"
#include "bench/bench_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace ql;

namespace {

QCoro::Task<int> save(SharedDavClient client, QString folder, QString name, QString local) {
  const RemoteLister list = confinedLister(client, folder);
  const std::vector<WebDavEntry> listed = co_await list(folder);
  for (const WebDavEntry& e : listed) {
    if (e.name == name) {
      const int n = co_await saveEntryTo(client, list, e, local);
      co_return n;
    }
  }
  co_return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList a = app.arguments();
  QElapsedTimer clock;
  int files = -1;
  if (a.size() == 7 && a[1] == "save") {
    auto client = std::make_shared<WebDavDavClient>(a[5], a[6]);
    clock.start();
    files = bench::wait(save(client, withTrailingSlash(a[2]), a[3], a[4]));
  } else if (a.size() == 6 && a[1] == "upload") {
    auto client = std::make_shared<WebDavDavClient>(a[4], a[5]);
    clock.start();
    const UploadOutcome outcome = bench::wait(uploadLocalPaths(client, withTrailingSlash(a[2]), {a[3]}));
    if (outcome.failure) {
      std::fprintf(stderr, "upload failed: %s\n", qPrintable(*outcome.failure));
      return 1;
    }
    files = outcome.files;
  } else {
    std::fprintf(stderr, "usage: see the source\n");
    return 2;
  }
  if (files < 0) return 1;
  std::printf("seconds %.3f\nfiles %d\n", double(clock.nsecsElapsed()) / 1e9, files);
  return 0;
}
