/*
 * Reads one path's type, size and times with a single stat call, and writes a last-write time
 * back. Both directions use whole milliseconds since the epoch and round down, so times before
 * 1970 are handled the same way in each.
 */
#include "app/core/fileindex/file_status.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace ql {

namespace {

std::int64_t toMs(const timespec& t) {
  // Floor division keeps times before 1970 monotone.
  std::int64_t ms = static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
  return ms;
}

}  // namespace

std::optional<FileStatus> statPath(const std::string& path, bool followLinks, std::error_code* error) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) {
    if (error) *error = std::error_code(errno, std::generic_category());
    return std::nullopt;
  }
  FileStatus s;
  if (S_ISREG(st.st_mode))
    s.type = FileStatus::Type::file;
  else if (S_ISDIR(st.st_mode))
    s.type = FileStatus::Type::folder;
  else if (S_ISLNK(st.st_mode))
    s.type = FileStatus::Type::link;
  s.size = static_cast<std::int64_t>(st.st_size);
  s.mtimeMs = toMs(st.st_mtim);
  s.ctimeMs = toMs(st.st_ctim);
  return s;
}

bool setMtimeMs(const std::string& path, std::int64_t mtimeMs) {
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  std::int64_t sec = mtimeMs / 1000;
  std::int64_t rem = mtimeMs % 1000;
  // The nanosecond part must lie in 0 to 999,999,999, while C++ division rounds towards zero. For
  // -1500 ms the division gives -1 s and -500 ms, corrected here to -2 s and +500 ms.
  if (rem < 0) {
    rem += 1000;
    sec -= 1;
  }
  times[1].tv_sec = static_cast<time_t>(sec);
  times[1].tv_nsec = static_cast<long>(rem * 1'000'000);
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace ql
