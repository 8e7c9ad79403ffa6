// Scans a generated tree with the folder index, cold (empty index, every
// file hashed) and warm (nothing changed, one status read per file).
//
//   fs_scan_bench --dir=D [--files=50000] [--per-folder=100]
//
// Leaves the tree in D/tree for the script's peer. Output: "key value" lines.

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/folder_index.h"
#include "bench/bench_util.h"

#include <QCoreApplication>

#include <filesystem>
#include <iostream>

using namespace ql;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string dir = bench::arg(argc, argv, "dir", "");
  if (dir.empty()) {
    std::cerr << "usage: fs_scan_bench --dir=D [--files=N] [--per-folder=M]\n";
    return 2;
  }
  const int files = std::stoi(bench::arg(argc, argv, "files", "50000"));
  const int perFolder = std::max(1, std::stoi(bench::arg(argc, argv, "per-folder", "100")));

  // Files of 1 to 8 KiB, in folders of `perFolder`, two levels deep.
  const std::string tree = dir + "/tree";
  std::mt19937_64 rng(7);
  for (int i = 0; i < files; ++i) {
    const int folder = i / perFolder;
    const std::string sub = tree + "/g" + std::to_string(folder / 100) + "/f" + std::to_string(folder);
    if (i % perFolder == 0) std::filesystem::create_directories(sub);
    bench::writeRandomFile(sub + "/file" + std::to_string(i) + ".dat", 1024 + rng() % 7168, rng);
  }
  std::cout << "files " << files << "\n";

  FileHashCache::Options ho;
  ho.supportDir = QString::fromStdString(dir + "/support");
  FileHashCache hashes(ho);
  FolderIndex::Options o;
  o.supportDir = ho.supportDir;
  o.hashes = &hashes;
  FolderIndex index("d1", tree, o);
  bench::wait(index.ensureLoaded());

  auto start = std::chrono::steady_clock::now();
  bench::wait(index.scan());
  const double cold = bench::secondsSince(start);
  start = std::chrono::steady_clock::now();
  const bool changed = bench::wait(index.scan());
  const double warm = bench::secondsSince(start);
  bench::wait(index.flush());
  bench::wait(hashes.flush());
  std::cout << "records " << index.size() << "\n"
            << "cold_seconds " << cold << "\n"
            << "cold_files_per_s " << files / cold << "\n"
            << "warm_seconds " << warm << "\n"
            << "warm_files_per_s " << files / warm << "\n"
            << "warm_changed " << (changed ? 1 : 0) << "\n";
  return 0;
}
