#pragma once

#include <QObject>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql {

// One file for the hashing threads: its path and, when the cache holds a
// hash for it, the size and time stamp that hash was computed for.
struct HashJob {
  struct Known {
    std::int64_t size = 0;
    std::int64_t mtimeMs = 0;
  };
  std::string path;
  std::optional<Known> known;
};

// What a hashing thread learned of one file.
struct HashProbe {
  enum class Outcome {
    notAFile,    // no regular file there (or its status could not be read)
    known,       // the status matched `HashJob::known`: nothing was read
    hashed,      // `hash` holds the content's SHA-256
    unreadable,  // a regular file whose content could not be read
  };
  std::string path;
  Outcome outcome = Outcome::notAFile;
  std::int64_t size = 0;     // status before the read
  std::int64_t mtimeMs = 0;  // status before the read
  std::string hash;
  bool steady = false;  // hashed: a second status read after the hash found the same size and time stamp
};

// Threads that read and hash files for the hash cache. Jobs wait in one
// queue; at most `threads` of them run at once, each reading through one
// buffer of `kReadBlock` bytes, so the memory in flight is bounded by
// `threads` buffers however many files are queued. The threads share
// nothing with the cache: they get a path and hand back a `HashProbe`.
// Results reach the owner's thread in bulk, at most `kDeliverChunk` per
// event, so a burst of finished files never holds that thread long.
class HashWorkers {
 public:
  // Blocking hash of one file on a hashing thread; nullopt when it cannot be read.
  using Hasher = std::function<std::optional<std::string>(const std::string& path)>;
  using Deliver = std::function<void(std::vector<HashProbe>)>;

  static constexpr std::size_t kReadBlock = 1 << 20;
  static constexpr std::size_t kDeliverChunk = 256;

  // `deliver` runs on the thread that makes the object (an event loop's);
  // an empty `hasher` means `hashFile` with the thread's own buffer.
  HashWorkers(int threads, Hasher hasher, Deliver deliver);
  // Queued jobs are dropped; running ones finish on their threads and their
  // results are dropped too. Never waits for a read.
  ~HashWorkers();
  HashWorkers(const HashWorkers&) = delete;
  HashWorkers& operator=(const HashWorkers&) = delete;

  int threads() const;
  void submit(std::vector<HashJob> jobs);

  // Streaming SHA-256 of a regular file through `buffer` (grown to
  // `kReadBlock` when smaller); nullopt on any open or read error.
  static std::optional<std::string> hashFile(const std::string& path, std::vector<unsigned char>& buffer);

 private:
  struct Shared;
  static void work(std::shared_ptr<Shared> shared);
  void deliverSome();

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<QObject> receiver_;
  Deliver deliver_;
};

}  // namespace ql
