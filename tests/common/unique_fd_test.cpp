#include "common/unique_fd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ql {
namespace {

// Whether the pipe's reader sees its end: every write end has been closed.
// A descriptor number can be reused at once, so closing is observed through
// the peer rather than by probing the number.
bool ReaderSeesEnd(const UniqueFd& readEnd) {
  pollfd p{readEnd.get(), POLLIN, 0};
  if (::poll(&p, 1, 0) != 1) return false;
  char c;
  return ::read(readEnd.get(), &c, 1) == 0;
}

TEST(UniqueFd, EveryWayOfLettingGoClosesTheDescriptorOnce) {
  struct Case {
    const char* name;
    void (*letGo)(UniqueFd& writeEnd);
  } cases[] = {
      {"destroyed", [](UniqueFd& w) { UniqueFd gone(std::move(w)); }},
      {"reset", [](UniqueFd& w) { w.reset(); }},
      {"closed", [](UniqueFd& w) { EXPECT_TRUE(w.close()); }},
      {"assigned over", [](UniqueFd& w) { w = UniqueFd(); }},
      {"given another", [](UniqueFd& w) { w.reset(::dup(STDERR_FILENO)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFd readEnd, writeEnd;
    ASSERT_TRUE(makePipe(readEnd, writeEnd));
    ASSERT_FALSE(ReaderSeesEnd(readEnd));
    c.letGo(writeEnd);
    EXPECT_TRUE(ReaderSeesEnd(readEnd));
    EXPECT_TRUE(writeEnd.close()) << "closing whatever is left succeeds";
  }
}

TEST(UniqueFd, MovingHandsOwnershipOverWithoutClosing) {
  UniqueFd readEnd, writeEnd;
  ASSERT_TRUE(makePipe(readEnd, writeEnd));
  const int number = writeEnd.get();
  UniqueFd moved(std::move(writeEnd));
  EXPECT_FALSE(writeEnd.valid());
  EXPECT_EQ(moved.get(), number);
  UniqueFd assigned;
  assigned = std::move(moved);
  EXPECT_FALSE(moved.valid());
  EXPECT_FALSE(ReaderSeesEnd(readEnd));
  ASSERT_EQ(::write(assigned.get(), "x", 1), 1);
  char c = 0;
  ASSERT_EQ(::read(readEnd.get(), &c, 1), 1);
  EXPECT_EQ(c, 'x');

  // Released, the number is the caller's to close.
  const int raw = assigned.release();
  EXPECT_FALSE(assigned.valid());
  EXPECT_FALSE(ReaderSeesEnd(readEnd));
  ::close(raw);
  EXPECT_TRUE(ReaderSeesEnd(readEnd));
}

TEST(UniqueFd, MakePipeSetsTheFlagsAndFailsCleanly) {
  UniqueFd readEnd, writeEnd;
  ASSERT_TRUE(makePipe(readEnd, writeEnd, O_CLOEXEC | O_NONBLOCK));
  EXPECT_NE(::fcntl(readEnd.get(), F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(::fcntl(writeEnd.get(), F_GETFL) & O_NONBLOCK, 0);
  char c;
  EXPECT_EQ(::read(readEnd.get(), &c, 1), -1);
  EXPECT_EQ(errno, EAGAIN);

  // Out of descriptors: both owners end up empty and errno tells why.
  UniqueFd keepReading = std::move(readEnd);
  writeEnd.reset(::dup(keepReading.get()));
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit none = old;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  const bool made = makePipe(readEnd, writeEnd);
  const int error = errno;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_FALSE(made);
  EXPECT_EQ(error, EMFILE);
  EXPECT_FALSE(readEnd.valid());
  EXPECT_FALSE(writeEnd.valid());
}

TEST(UniqueFd, CloseReportsAFailedClose) {
  // A number nobody holds: close() fails with EBADF, and the owner is empty
  // afterwards either way.
  UniqueFd readEnd, writeEnd;
  ASSERT_TRUE(makePipe(readEnd, writeEnd));
  UniqueFd stale(writeEnd.get());
  ASSERT_TRUE(writeEnd.close());
  errno = 0;
  EXPECT_FALSE(stale.close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale.valid());
}

}  // namespace
}  // namespace ql
