#include "app/core/storage/keychain_secure_store.h"

#include "app/core/storage/storage_error.h"
#include "app/core/util/delete_later.h"

#include <qt6keychain/keychain.h>

#include <coroutine>
#include <memory>
#include <utility>

namespace ql {

namespace {

// Jobs live on the heap and are deleted later, not when the awaiting
// coroutine ends, because it may resume inside the job's own signal.
template <typename J>
using JobPtr = LaterPtr<J>;

template <typename J>
JobPtr<J> makeJob(const QString& service, const std::string& key) {
  JobPtr<J> job(new J(service));
  job->setAutoDelete(false);
  job->setKey(QString::fromStdString(key));
  return job;
}

// Starts a job and waits for its `finished` signal. The connection is made
// before the start, because a job that fails at once (no secret service
// reachable) may finish inside start() itself.
struct JobWait {
  bool done = false;
  std::coroutine_handle<> waiter;
};

struct JobFinished {
  JobWait* state;  // trivially copyable on purpose (GCC 12, see below)
  bool await_ready() const noexcept { return state->done; }
  void await_suspend(std::coroutine_handle<> h) const noexcept { state->waiter = h; }
  void await_resume() const noexcept {}
};

// A plain function, not a coroutine: GCC 12 mis-copies closures with owning
// captures that are made inside a coroutine.
std::shared_ptr<JobWait> startJob(QKeychain::Job& job) {
  auto state = std::make_shared<JobWait>();
  // The connection goes with the job (deleted later); disconnecting earlier
  // could destroy the slot while it runs, since the waiter resumes inside it.
  QObject::connect(&job, &QKeychain::Job::finished, [state] {
    state->done = true;
    if (auto h = std::exchange(state->waiter, {})) h.resume();
  });
  job.start();
  return state;
}

QCoro::Task<void> finish(QKeychain::Job& job) {
  const std::shared_ptr<JobWait> state = startJob(job);
  co_await JobFinished{state.get()};
}

[[noreturn]] void fail(const char* what, const std::string& key, const QKeychain::Job& job) {
  // The key names the entry, never the secret itself.
  throw StorageError(std::string("secure storage: cannot ") + what + " " + key + ": " +
                     job.errorString().toStdString());
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<std::string>> KeychainSecureStore::read(std::string key) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
  co_await finish(*job);
  if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
  if (job->error() != QKeychain::NoError) fail("read", key, *job);
  co_return job->binaryData().toStdString();
}

QCoro::Task<void> KeychainSecureStore::write(std::string key, std::string value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
  job->setBinaryData(QByteArray::fromStdString(value));
  co_await finish(*job);
  if (job->error() != QKeychain::NoError) fail("write", key, *job);
}

QCoro::Task<void> KeychainSecureStore::remove(std::string key) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
  co_await finish(*job);
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) fail("remove", key, *job);
}

}  // namespace ql
