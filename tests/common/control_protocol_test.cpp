#include "common/control_protocol.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ql::control {
namespace {

struct SocketPair {
  int a = -1, b = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      a = fds[0];
      b = fds[1];
    }
  }
  ~SocketPair() {
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
  void closeB() {
    ::close(b);
    b = -1;
  }
};

TEST(ControlFrame, LengthIsLittleEndian) {
  struct Case {
    std::uint32_t n;
    std::array<unsigned char, 4> bytes;
  } cases[] = {
      {0, {0, 0, 0, 0}},
      {1, {1, 0, 0, 0}},
      {0x01020304, {4, 3, 2, 1}},
      {kMaxFrameBytes, {0, 0, 0, 4}},
      {0xffffffffu, {0xff, 0xff, 0xff, 0xff}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeFrameLength(c.n), c.bytes) << c.n;
    EXPECT_EQ(DecodeFrameLength(c.bytes.data()), c.n) << c.n;
  }
}

TEST(ControlFrame, EncodedFrameIsLengthThenBytes) {
  EXPECT_EQ(EncodeFrame("OK\n"), std::string("\x03\x00\x00\x00OK\n", 7));
  EXPECT_EQ(EncodeFrame(""), std::string(4, '\0'));
  // UTF-8 text travels byte for byte; the length counts bytes, not characters.
  EXPECT_EQ(EncodeFrame("\xd0\xbf"), std::string("\x02\x00\x00\x00\xd0\xbf", 6));
}

TEST(ControlFrame, EventsAreToldFromRepliesByTheirFirstLine) {
  EXPECT_TRUE(IsEvent("EV\nconnected"));
  EXPECT_FALSE(IsEvent("OK\nEV\n"));
  EXPECT_FALSE(IsEvent("ERR\nunknown command"));
  EXPECT_FALSE(IsEvent("EV"));
}

TEST(ControlFrame, FramesRoundTripOverASocket) {
  SocketPair sp;
  ASSERT_GE(sp.a, 0);
  const std::string messages[] = {"ping", "", std::string("a\0b", 3), "start\nCONFIG=2\n{}"};
  for (const auto& m : messages) ASSERT_TRUE(WriteFrame(sp.a, m));
  std::string got = "stale contents";
  for (const auto& m : messages) {
    ASSERT_EQ(ReadFrame(sp.b, got), ReadStatus::kOk);
    EXPECT_EQ(got, m);
  }
}

TEST(ControlFrame, LengthLimitIsInclusive) {
  SocketPair sp;
  ASSERT_GE(sp.a, 0);
  std::string got;
  std::uint32_t announced = 0;
  ASSERT_TRUE(WriteFrame(sp.a, "12345678"));
  EXPECT_EQ(ReadFrame(sp.b, got, 8, &announced), ReadStatus::kOk);
  EXPECT_EQ(got, "12345678");
  // One byte over: refused after the length alone, the body is left unread.
  ASSERT_TRUE(WriteFrame(sp.a, "123456789"));
  EXPECT_EQ(ReadFrame(sp.b, got, 8, &announced), ReadStatus::kTooLarge);
  EXPECT_EQ(announced, 9u);
  char next[9];
  ASSERT_TRUE(ReadExact(sp.b, next, sizeof next));
  EXPECT_EQ(std::string(next, 9), "123456789");
}

TEST(ControlFrame, PeerClosingInsideAFrameIsReportedAsClosed) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"nothing", ""},
      {"half a length", std::string("\x05\x00", 2)},
      {"short body", std::string("\x05\x00\x00\x00"
                                 "abc",
                                 7)},
  };
  for (const auto& c : cases) {
    SocketPair sp;
    ASSERT_GE(sp.a, 0);
    ASSERT_TRUE(WriteAll(sp.b, c.bytes.data(), c.bytes.size()));
    sp.closeB();
    std::string got;
    EXPECT_EQ(ReadFrame(sp.a, got), ReadStatus::kClosed) << c.name;
  }
}

TEST(ControlFrame, WritingToAVanishedPeerFailsInsteadOfKillingTheProcess) {
  SocketPair sp;
  ASSERT_GE(sp.a, 0);
  sp.closeB();
  EXPECT_FALSE(WriteFrame(sp.a, "OK\n"));
}

TEST(ControlFrame, LargeFrameArrivesWhole) {
  SocketPair sp;
  ASSERT_GE(sp.a, 0);
  std::string big(3 * 1024 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>('a' + i % 26);
  std::thread writer([&] { EXPECT_TRUE(WriteFrame(sp.a, big)); });
  std::string got;
  EXPECT_EQ(ReadFrame(sp.b, got), ReadStatus::kOk);
  writer.join();
  EXPECT_TRUE(got == big);
}

// The helper also writes its log, boot profile and engine files with these.
TEST(DescriptorTransfer, RegularFilesAreWrittenAndReadWhole) {
  char name[] = "/tmp/ql-transfer-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  std::string bytes(256 * 1024, 'x');
  for (std::size_t i = 0; i < bytes.size(); i += 997) bytes[i] = static_cast<char>('a' + i % 26);
  ASSERT_TRUE(WriteAll(fd, bytes.data(), bytes.size()));
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  std::string got(bytes.size(), '\0');
  ASSERT_TRUE(ReadExact(fd, got.data(), got.size()));
  EXPECT_TRUE(got == bytes);
  // The file ends here: asking for one more byte fails.
  char more;
  EXPECT_FALSE(ReadExact(fd, &more, 1));
  ::close(fd);
}

TEST(DescriptorTransfer, AFailedWriteSaysWhy) {
  struct Case {
    const char* path;
    int flags;
    int error;
  } cases[] = {
      {"/dev/full", O_WRONLY, ENOSPC},
      {"/dev/null", O_RDONLY, EBADF},
  };
  for (const auto& c : cases) {
    const int fd = ::open(c.path, c.flags | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.path;
    errno = 0;
    EXPECT_FALSE(WriteAll(fd, "data", 4)) << c.path;
    EXPECT_EQ(errno, c.error) << c.path;
    ::close(fd);
  }
}

TEST(ControlSocketPath, EnvironmentOverridesTheDefault) {
  ::unsetenv(kSocketEnvVar);
  EXPECT_EQ(SocketPath(), "/run/quilvpn-helper.sock");
  ::setenv(kSocketEnvVar, "", 1);
  EXPECT_EQ(SocketPath(), "/run/quilvpn-helper.sock");
  ::setenv(kSocketEnvVar, "/tmp/x/helper.sock", 1);
  EXPECT_EQ(SocketPath(), "/tmp/x/helper.sock");
  ::unsetenv(kSocketEnvVar);
}

}  // namespace
}  // namespace ql::control
