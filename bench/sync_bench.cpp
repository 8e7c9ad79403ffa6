// The index-based sync pulling a generated tree from a file server.
//
//   sync_bench generate --dir=D [--files=10000] [--mib=512]
//     writes D: random files in folders of 100, sizes around the mean
//   sync_bench pull --source=URL --dest=D --support=S [--user=u]
//                   [--password=pw] [--peer=d2] [--enc=0|1]
//     one pass of this device ("d1", empty root D) against the server's
//     index, transfers encrypted end to end when --enc=1 and the server
//     offers it
//
// Output: "key value" lines.

#include "bench/bench_util.h"
#include "bench/sync_pull.h"

#include <QCoreApplication>

#include <filesystem>
#include <iostream>

using namespace ql;

namespace {

int generate(int argc, char** argv) {
  const std::string dir = bench::arg(argc, argv, "dir", "");
  if (dir.empty()) return 2;
  const int files = std::max(1, std::stoi(bench::arg(argc, argv, "files", "10000")));
  const std::uint64_t total = std::stoull(bench::arg(argc, argv, "mib", "512")) << 20;
  const std::uint64_t mean = total / static_cast<std::uint64_t>(files);
  std::mt19937_64 rng(11);
  std::uint64_t written = 0;
  for (int i = 0; i < files; ++i) {
    const std::string sub = dir + "/g" + std::to_string(i / 1000) + "/f" + std::to_string(i / 100);
    if (i % 100 == 0) std::filesystem::create_directories(sub);
    // Between half and one and a half times the mean.
    const std::uint64_t size = mean / 2 + (mean ? rng() % (mean + 1) : 0);
    bench::writeRandomFile(sub + "/file" + std::to_string(i) + ".dat", size, rng);
    written += size;
  }
  std::cout << "files " << files << "\nbytes " << written << "\n";
  return 0;
}

int pull(int argc, char** argv) {
  const QString source = QString::fromStdString(bench::arg(argc, argv, "source", ""));
  const std::string dest = bench::arg(argc, argv, "dest", "");
  const QString support = QString::fromStdString(bench::arg(argc, argv, "support", ""));
  if (source.isEmpty() || dest.empty() || support.isEmpty()) return 2;
  const QString user = QString::fromStdString(bench::arg(argc, argv, "user", "u"));
  const QString password = QString::fromStdString(bench::arg(argc, argv, "password", "pw"));
  const std::string peer = bench::arg(argc, argv, "peer", "d2");
  const bool enc = bench::arg(argc, argv, "enc", "0") == "1";
  bench::SyncPullOptions options;
  options.source = source;
  options.dest = dest;
  options.support = support;
  options.user = user;
  options.password = password;
  options.peer = peer;
  options.encrypted = enc;
  const std::optional<bench::SyncPullResult> pulled = bench::syncPull(options);
  if (!pulled) return 1;
  const IndexedSyncResult& r = pulled->result;
  const double seconds = pulled->seconds;
  std::cout << "seconds " << seconds << "\ndownloaded " << r.downloaded << "\nfailed " << r.failed << "\n";
  if (!r.errors.empty()) std::cerr << r.errors.front() << "\n";
  return r.failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate") return generate(argc, argv);
  if (mode == "pull") return pull(argc, argv);
  std::cerr << "usage: sync_bench generate --dir=D [--files=N] [--mib=M] | pull --source=URL --dest=D --support=S\n";
  return 2;
}
