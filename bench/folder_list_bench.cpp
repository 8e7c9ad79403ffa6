// Lists and sorts one generated folder the way the folder browser does (on
// a worker, the event loop free), then takes one poll signature of it,
// while a timer on the event loop measures its own lateness (the longest
// stall of the loop).
//
//   folder_list_bench --dir=D [--files=20000]
//
// Output: "key value" lines.

#include "app/features/folder_browser/folder_listing.h"
#include "bench/bench_util.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <iostream>
#include <optional>

using namespace ql;

namespace {

QCoro::Task<std::size_t> listOnWorker(std::string dir) {
  auto job = QtConcurrent::run([dir] { return listFolder(dir, false).entries.size(); });
  const std::size_t n = co_await job;
  co_return n;
}

QCoro::Task<std::size_t> signatureOnWorker(std::string dir) {
  auto job = QtConcurrent::run([dir] { return folderSignature(dir, false).size(); });
  const std::size_t n = co_await job;
  co_return n;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string dir = bench::arg(argc, argv, "dir", "");
  const int files = std::stoi(bench::arg(argc, argv, "files", "20000"));
  if (dir.empty()) {
    std::cerr << "usage: folder_list_bench --dir=D [--files=N]\n";
    return 2;
  }
  const std::string folder = dir + "/folder";
  std::filesystem::create_directories(folder);
  std::mt19937_64 rng(7);
  for (int i = 0; i < files; ++i) {
    // Mixed case and a few folders, so the order has work to do.
    const std::string name = (i % 3 == 0 ? "Item " : "item ") + std::to_string(rng() % 1'000'000) + "-" +
                             std::to_string(i) + (i % 50 == 0 ? "" : ".txt");
    if (i % 50 == 0) {
      std::filesystem::create_directory(folder + "/" + name);
    } else {
      std::ofstream(folder + "/" + name) << i;
    }
  }

  std::optional<bench::StallMeter> stalls(std::in_place);
  auto start = std::chrono::steady_clock::now();
  const std::size_t listed = bench::wait(listOnWorker(folder));
  const double listSec = bench::secondsSince(start);
  start = std::chrono::steady_clock::now();
  const std::size_t sigBytes = bench::wait(signatureOnWorker(folder));
  const double sigSec = bench::secondsSince(start);
  const double stallMs = stalls->worstMs();
  stalls.reset();
  std::cout << "entries " << listed << "\n"
            << "list_sort_seconds " << listSec << "\n"
            << "poll_seconds " << sigSec << "\n"
            << "signature_bytes " << sigBytes << "\n"
            << "max_stall_ms " << stallMs << "\n"
            << "folder " << folder << "\n";
  return 0;
}
