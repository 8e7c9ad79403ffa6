// Hand-overs between the application's thread and the I/O threads: an I/O
// thread's answers are posted back to an anchor that outlives the thread.

#include "app/core/http/thread_post.h"

#include "app/core/http/http_io_threads.h"
#include "tests/support/loop_turns.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace ql {
namespace {

TEST(ThreadPost, AnIoThreadAnswersThroughItsOwnLastingAnchor) {
  QObject* io = HttpIoThreads::instance().thread(0);
  std::atomic<QObject*> seen{nullptr};
  std::atomic<QThread*> ranOn{nullptr};
  postToThread(io, [&] {
    ranOn = QThread::currentThread();
    seen = threadAnchor();
  });
  ASSERT_TRUE(test::spinUntil([&] { return seen.load() != nullptr; }));
  EXPECT_EQ(seen.load(), io);
  EXPECT_NE(ranOn.load(), QThread::currentThread());
  // This thread has no anchor of its own given: one made for it, on it.
  QObject* here = threadAnchor();
  EXPECT_NE(here, io);
  EXPECT_EQ(here->thread(), QThread::currentThread());
}

}  // namespace
}  // namespace ql
