// Hashes a generated tree through the file hash cache's batch form, cold
// (empty cache) and warm (every file known), while a timer on the event loop
// measures its own lateness (the longest stall of the loop), and prints the
// paths it hashed so the script can time a parallel OpenSSL over the very
// same files.
//
//   fs_hash_bench --dir=D [--files=20000] [--total-mib=512] [--list=FILE]
//
// Output: "key value" lines.

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/state/timer_source.h"
#include "bench/bench_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>

using namespace ql;

namespace {

QCoro::Task<int> hashAll(FileHashCache& cache, std::vector<std::string> files) {
  int hashed = 0;
  auto hashes = cache.hashMany(std::move(files));
  for (auto it = co_await hashes.begin(); it != hashes.end(); co_await ++it) {
    if ((*it).hash) ++hashed;
  }
  co_return hashed;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string dir = bench::arg(argc, argv, "dir", "");
  if (dir.empty()) {
    std::cerr << "usage: fs_hash_bench --dir=D [--files=N] [--total-mib=M] [--list=FILE]\n";
    return 2;
  }
  const int files = std::stoi(bench::arg(argc, argv, "files", "20000"));
  const std::uint64_t total = std::stoull(bench::arg(argc, argv, "total-mib", "512")) << 20;
  const std::string list = bench::arg(argc, argv, "list", dir + "/files.txt");

  // Half of the bytes in files of 8 to 12 MiB (the worker's side), the rest
  // spread over small files in folders of 200.
  const std::string tree = dir + "/tree";
  std::filesystem::create_directories(tree);
  std::mt19937_64 rng(42);
  std::vector<std::string> paths;
  std::uint64_t largeBytes = 0;
  int large = 0;
  while (largeBytes < total / 2 && large < files / 10) {
    const std::uint64_t size = (8ull << 20) + (rng() % (4ull << 20));
    const std::string path = tree + "/large-" + std::to_string(large++) + ".bin";
    bench::writeRandomFile(path, size, rng);
    paths.push_back(path);
    largeBytes += size;
  }
  const int small = files - large;
  const std::uint64_t smallAvg = small > 0 ? (total - std::min(total, largeBytes)) / small : 0;
  for (int i = 0; i < small; ++i) {
    const std::string folder = tree + "/d" + std::to_string(i / 200);
    if (i % 200 == 0) std::filesystem::create_directories(folder);
    const std::uint64_t size = smallAvg / 2 + rng() % (smallAvg + 1);
    const std::string path = folder + "/f" + std::to_string(i) + ".dat";
    bench::writeRandomFile(path, size, rng);
    paths.push_back(path);
  }
  std::uint64_t bytes = 0;
  {
    std::FILE* out = std::fopen(list.c_str(), "w");
    for (const auto& p : paths) {
      bytes += std::filesystem::file_size(p);
      std::fprintf(out, "%s\n", p.c_str());
    }
    std::fclose(out);
  }
  std::cout << "files " << paths.size() << "\n"
            << "large_files " << large << "\n"
            << "mib " << (bytes >> 20) << "\n";

  // Read everything once so both this run and the peer's hash from the page
  // cache rather than measuring the disk.
  for (const auto& p : paths) (void)FileHashCache::hashFile(p);

  FileHashCache::Options o;
  o.supportDir = QString::fromStdString(dir + "/support");
  FileHashCache cache(o);
  bench::wait(hashAll(cache, {}));  // loads the (empty) cache file before the clock starts
  auto start = std::chrono::steady_clock::now();
  std::optional<bench::StallMeter> stalls(std::in_place);
  const int cold = bench::wait(hashAll(cache, paths));
  const double coldSec = bench::secondsSince(start);
  const double coldStallMs = stalls->worstMs();
  stalls.reset();
  start = std::chrono::steady_clock::now();
  const int warm = bench::wait(hashAll(cache, paths));
  const double warmSec = bench::secondsSince(start);
  bench::wait(cache.flush());
  std::cout << "cold_seconds " << coldSec << "\n"
            << "cold_hashed " << cold << "\n"
            << "cold_mib_per_s " << (bytes / 1048576.0) / coldSec << "\n"
            << "cold_max_stall_ms " << coldStallMs << "\n"
            << "threads " << cache.threads() << "\n"
            << "warm_seconds " << warmSec << "\n"
            << "warm_hashed " << warm << "\n"
            << "warm_us_per_file " << warmSec * 1e6 / paths.size() << "\n";

  // A cache smaller than the tree: what the save's eviction costs the next
  // warm pass (emptying the whole map would rehash every file, as cold).
  FileHashCache::Options small_o = o;
  small_o.supportDir = QString::fromStdString(dir + "/support-small");
  small_o.limit = paths.size() * 4 / 5;
  FileHashCache over(small_o);
  bench::wait(hashAll(over, paths));
  bench::wait(over.flush());
  const std::size_t kept = over.size();
  FileHashCache reloaded(small_o);
  start = std::chrono::steady_clock::now();
  bench::wait(hashAll(reloaded, paths));
  const double overSec = bench::secondsSince(start);
  std::cout << "over_limit_limit " << small_o.limit << "\n"
            << "over_limit_kept " << kept << "\n"
            << "over_limit_warm_seconds " << overSec << "\n";
  return 0;
}
