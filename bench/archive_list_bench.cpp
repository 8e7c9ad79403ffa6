// Lists one archive the way the archive browser does (readArchiveEntries)
// and prints how long it took, how many entries it found and the process's
// peak memory, for bench/archive.sh.
//   archive_list_bench <archive>
#include "app/core/archive/archive_reader.h"

#include <QString>

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: archive_list_bench <archive>\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const ql::ArchiveOpenResult r = ql::readArchiveEntries(QString::fromLocal8Bit(argv[1]));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!r.error.empty()) {
    std::fprintf(stderr, "archive_list_bench: %s\n", r.error.c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds %.3f\nentries %zu\npeak_kib %ld\n", seconds, r.entries.size(), usage.ru_maxrss);
  return 0;
}
