#include "helper_service/service/helper_log.h"

#include "common/control_protocol.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ql::helper {
namespace {

// The log holds engine output and connection details: readable by the service
// account only.
constexpr mode_t kLogMode = 0600;

UniqueFd OpenLog(const std::string& path, int extraFlags) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | extraFlags, kLogMode);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

}  // namespace

HelperLog::HelperLog(const std::string& dataDir)
    : path_(dataDir + "/helper.log"), backupPath_(dataDir + "/helper.log.1") {
  struct stat st {};
  bytes_ = ::stat(path_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  fd_ = OpenLog(path_, O_APPEND);
}

void HelperLog::WriteLogLine(std::string_view tag, std::string_view text) {
  std::string line;
  line.reserve(tag.size() + text.size() + 4);
  line.append("[").append(tag).append("] ").append(text);

  std::lock_guard lock(mutex_);
  ring_.push_back(line);
  while (ring_.size() > kRingLines) ring_.pop_front();

  if (!fd_.valid()) return;
  const std::uint64_t lineBytes = line.size() + 1;
  // An empty file is not rotated: a line longer than the limit would only
  // replace the backup with nothing.
  if (bytes_ > 0 && bytes_ + lineBytes > kRotateBytes) {
    RotateLocked();
    if (!fd_.valid()) return;
  }
  line.push_back('\n');
  // One write per line keeps concurrent writers (and other processes that
  // append) from interleaving inside a line. A failed write is not reported.
  control::WriteAll(fd_.get(), line.data(), line.size());
  bytes_ += lineBytes;
}

void HelperLog::RotateLocked() {
  fd_.reset();
  // A failed rename is ignored: the log is truncated anyway so it never grows
  // past the limit.
  (void)std::rename(path_.c_str(), backupPath_.c_str());
  fd_ = OpenLog(path_, O_TRUNC | O_APPEND);
  bytes_ = 0;
}

std::vector<std::string> HelperLog::Snapshot() const {
  std::lock_guard lock(mutex_);
  return {ring_.begin(), ring_.end()};
}

void HelperLog::Clear() {
  std::lock_guard lock(mutex_);
  ring_.clear();
}

bool HelperLog::FileOpen() const {
  std::lock_guard lock(mutex_);
  return fd_.valid();
}

}  // namespace ql::helper
