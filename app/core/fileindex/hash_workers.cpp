#include "app/core/fileindex/hash_workers.h"

#include "app/core/fileindex/file_status.h"
#include "app/core/fileindex/sha256_stream.h"

#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace ql {

namespace {

// The hashing threads of the process, apart from the global pool: a long
// batch of hashes must not hold back index saves, walks or ZIP builds.
// Made before the first cache finishes its construction, so it outlives the
// process-wide cache at exit (and waits there for reads still running).
QThreadPool& hashPool() {
  // OpenSSL first, with everything a hash needs set up here: its clean-up at
  // exit then runs after the pool has waited for its threads (which free
  // their OpenSSL state on the way out), and a thread still hashing at exit
  // never starts OpenSSL's own set-up while that clean-up runs.
  static const bool crypto = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_LOAD_CONFIG,
                        nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    return EVP_Digest("", 0, digest, &length, EVP_sha256(), nullptr) == 1;
  }();
  (void)crypto;
  static QThreadPool pool;
  static const bool sized = [] {
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    return true;
  }();
  (void)sized;
  return pool;
}

}  // namespace

struct HashWorkers::Shared {
  std::mutex mutex;
  std::deque<HashJob> queue;
  std::deque<HashProbe> done;
  int running = 0;
  int maxRunning = 1;
  bool posted = false;
  // Null once the owner is gone: threads then stop after their current file.
  HashWorkers* owner = nullptr;
  QObject* receiver = nullptr;
  Hasher hasher;
};

HashWorkers::HashWorkers(int threads, Hasher hasher, Deliver deliver)
    : shared_(std::make_shared<Shared>()), receiver_(std::make_unique<QObject>()), deliver_(std::move(deliver)) {
  QThreadPool& pool = hashPool();
  shared_->maxRunning = threads > 0 ? threads : pool.maxThreadCount();
  shared_->owner = this;
  shared_->receiver = receiver_.get();
  shared_->hasher = std::move(hasher);
}

HashWorkers::~HashWorkers() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->owner = nullptr;
    shared_->receiver = nullptr;
    shared_->queue.clear();
    shared_->done.clear();
  }
  // Deleting the receiver also drops a delivery already posted to it.
  receiver_.reset();
}

int HashWorkers::threads() const { return shared_->maxRunning; }

void HashWorkers::submit(std::vector<HashJob> jobs) {
  if (jobs.empty()) return;
  int start = 0;
  {
    std::lock_guard lock(shared_->mutex);
    for (auto& j : jobs) shared_->queue.push_back(std::move(j));
    const int idle = shared_->maxRunning - shared_->running;
    start = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(std::max(idle, 0)), shared_->queue.size()));
    shared_->running += start;
  }
  for (int i = 0; i < start; ++i) hashPool().start([shared = shared_] { work(shared); });
}

void HashWorkers::work(std::shared_ptr<Shared> shared) {
  std::vector<unsigned char> buffer;
  for (;;) {
    HashJob job;
    {
      std::lock_guard lock(shared->mutex);
      if (!shared->owner || shared->queue.empty()) {
        --shared->running;
        break;
      }
      job = std::move(shared->queue.front());
      shared->queue.pop_front();
    }

    HashProbe probe;
    probe.path = std::move(job.path);
    const auto before = statPath(probe.path, true);
    if (before && before->isFile()) {
      probe.size = before->size;
      probe.mtimeMs = before->mtimeMs;
      if (job.known && job.known->size == before->size && job.known->mtimeMs == before->mtimeMs) {
        probe.outcome = HashProbe::Outcome::known;
      } else {
        // The hasher is set once, before any thread runs: read without the lock.
        auto hash = shared->hasher ? shared->hasher(probe.path) : hashFile(probe.path, buffer);
        if (hash) {
          probe.outcome = HashProbe::Outcome::hashed;
          probe.hash = std::move(*hash);
          const auto after = statPath(probe.path, true);
          probe.steady = after && after->isFile() && after->size == before->size && after->mtimeMs == before->mtimeMs;
        } else {
          probe.outcome = HashProbe::Outcome::unreadable;
        }
      }
    }

    std::lock_guard lock(shared->mutex);
    if (!shared->owner) continue;  // the next turn ends the thread
    shared->done.push_back(std::move(probe));
    if (!shared->posted) {
      shared->posted = true;
      HashWorkers* owner = shared->owner;
      QMetaObject::invokeMethod(
          shared->receiver, [owner] { owner->deliverSome(); }, Qt::QueuedConnection);
    }
  }
  // Pool threads live on after their last file: free OpenSSL's per-thread
  // state now rather than after its own clean-up at exit has run.
  OPENSSL_thread_stop();
}

void HashWorkers::deliverSome() {
  std::vector<HashProbe> chunk;
  {
    std::lock_guard lock(shared_->mutex);
    const std::size_t n = std::min(kDeliverChunk, shared_->done.size());
    chunk.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      chunk.push_back(std::move(shared_->done.front()));
      shared_->done.pop_front();
    }
    if (shared_->done.empty()) {
      shared_->posted = false;
    } else {
      // The rest in a later event: other work gets its turn in between.
      QMetaObject::invokeMethod(
          receiver_.get(), [this] { deliverSome(); }, Qt::QueuedConnection);
    }
  }
  if (!chunk.empty()) deliver_(std::move(chunk));
}

std::optional<std::string> HashWorkers::hashFile(const std::string& path, std::vector<unsigned char>& buffer) {
  // Non-blocking open: a pipe put in the file's place must not hold the thread.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  Sha256Stream sha;
  if (buffer.size() < kReadBlock) buffer.resize(kReadBlock);
  while (ok) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    ok = sha.add(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return sha.hex();
}

}  // namespace ql
