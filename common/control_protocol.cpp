#include "common/control_protocol.h"

#include <cerrno>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace ql::control {

std::string SocketPath() {
  const char* v = std::getenv(kSocketEnvVar);
  if (v != nullptr && *v != '\0') return v;
  return kDefaultSocketPath;
}

std::array<unsigned char, 4> EncodeFrameLength(std::uint32_t n) {
  return {static_cast<unsigned char>(n & 0xff), static_cast<unsigned char>((n >> 8) & 0xff),
          static_cast<unsigned char>((n >> 16) & 0xff), static_cast<unsigned char>((n >> 24) & 0xff)};
}

std::uint32_t DecodeFrameLength(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::string EncodeFrame(std::string_view message) {
  auto len = EncodeFrameLength(static_cast<std::uint32_t>(message.size()));
  std::string out(reinterpret_cast<const char*>(len.data()), len.size());
  out.append(message);
  return out;
}

bool IsEvent(std::string_view message) { return message.starts_with(kEventPrefix); }

bool ReadExact(int fd, void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* buf, std::size_t n) {
  const auto* p = static_cast<const char*>(buf);
  while (n > 0) {
    // send() with MSG_NOSIGNAL so a vanished peer is an error, not SIGPIPE;
    // fall back to write() for descriptors that are not sockets.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == ENOTSOCK) w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = EIO;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

ReadStatus ReadFrame(int fd, std::string& out, std::uint32_t maxBytes, std::uint32_t* announced) {
  unsigned char len[4];
  if (!ReadExact(fd, len, sizeof len)) return ReadStatus::kClosed;
  std::uint32_t n = DecodeFrameLength(len);
  if (announced != nullptr) *announced = n;
  if (n > maxBytes) return ReadStatus::kTooLarge;
  out.resize(n);
  if (n > 0 && !ReadExact(fd, out.data(), n)) return ReadStatus::kClosed;
  return ReadStatus::kOk;
}

bool WriteFrame(int fd, std::string_view message) {
  auto len = EncodeFrameLength(static_cast<std::uint32_t>(message.size()));
  if (!WriteAll(fd, len.data(), len.size())) return false;
  return message.empty() || WriteAll(fd, message.data(), message.size());
}

}  // namespace ql::control
