#pragma once
// The helper service's control socket protocol, shared by the service and the
// desktop host's client: frames, command words, reply and event prefixes, and
// where the socket lives.
//
// Every message in both directions is one frame: a 32-bit little-endian length
// followed by that many bytes of UTF-8 text. A request names its command on the
// first line; replies start "OK\n" or "ERR\n"; unsolicited "EV\n" frames carry
// the engine state word.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ql::control {

// Largest request the service reads; a larger announced length ends the
// connection without a reply.
inline constexpr std::uint32_t kMaxFrameBytes = 64u * 1024u * 1024u;

// Largest "start" request (the start profile) the service accepts.
inline constexpr std::size_t kMaxStartProfileBytes = 16u * 1024u * 1024u;

// Socket location: the environment variable overrides the default, for the
// service and its clients alike.
inline constexpr const char* kSocketEnvVar = "QUILVPN_HELPER_SOCKET";
inline constexpr const char* kDefaultSocketPath = "/run/quilvpn-helper.sock";
std::string SocketPath();

// Command words, matched exactly and case-sensitively.
namespace cmd {
inline constexpr std::string_view kPing = "ping";
inline constexpr std::string_view kStart = "start";
inline constexpr std::string_view kBootVpnGet = "BOOTVPNGET";
inline constexpr std::string_view kBootVpnSet = "BOOTVPNSET";
inline constexpr std::string_view kStop = "stop";
inline constexpr std::string_view kStatus = "status";
inline constexpr std::string_view kGetLogs = "getlogs";
inline constexpr std::string_view kClearLogs = "clearlogs";
inline constexpr std::string_view kSrvStart = "srvstart";
inline constexpr std::string_view kSrvStop = "srvstop";
inline constexpr std::string_view kSrvStatus = "srvstatus";
inline constexpr std::string_view kGenKeys = "genkeys";
inline constexpr std::string_view kWgStart = "wgstart";
inline constexpr std::string_view kWgStop = "wgstop";
inline constexpr std::string_view kWgStatus = "wgstatus";
inline constexpr std::string_view kWgKeys = "wgkeys";
inline constexpr std::string_view kXrayVersion = "xrayversion";
inline constexpr std::string_view kApplyUpdate = "applyupdate";
}  // namespace cmd

// Request keys, each including its "=".
namespace key {
inline constexpr std::string_view kPort = "PORT=";
inline constexpr std::string_view kOwner = "OWNER=";
inline constexpr std::string_view kEngine = "ENGINE=";
inline constexpr std::string_view kSplitMode = "SPLITMODE=";
inline constexpr std::string_view kSplit = "SPLIT=";
inline constexpr std::string_view kDns = "DNS=";
inline constexpr std::string_view kConfig = "CONFIG=";
inline constexpr std::string_view kLan = "LAN=";
inline constexpr std::string_view kWgNet = "WGNET=";
inline constexpr std::string_view kAllowLan = "ALLOWLAN=";
inline constexpr std::string_view kPath = "PATH=";
inline constexpr std::string_view kSha = "SHA=";
}  // namespace key

inline constexpr std::string_view kOkPrefix = "OK\n";
inline constexpr std::string_view kErrPrefix = "ERR\n";
inline constexpr std::string_view kEventPrefix = "EV\n";
inline constexpr std::string_view kUnknownCommand = "unknown command";
// Reply error for a command the service knows but whose subsystem is not
// part of this build.
inline constexpr std::string_view kNotSupported = "not_supported";

// Engine state words carried by "EV\n" frames and "status" replies.
namespace state {
inline constexpr std::string_view kDisconnected = "disconnected";
inline constexpr std::string_view kConnecting = "connecting";
inline constexpr std::string_view kConnected = "connected";
inline constexpr std::string_view kError = "error";
}  // namespace state

std::array<unsigned char, 4> EncodeFrameLength(std::uint32_t n);
std::uint32_t DecodeFrameLength(const unsigned char* p);

// The frame's bytes: length prefix and message. The length is the low 32 bits
// of the message size; callers never pass more than kMaxFrameBytes.
std::string EncodeFrame(std::string_view message);

// True for an unsolicited event frame; every other frame is a reply.
bool IsEvent(std::string_view message);

// Outcome of reading one frame from a stream socket.
enum class ReadStatus {
  kOk,        // a whole frame was read
  kClosed,    // the peer closed (or the socket failed) before or inside a frame
  kTooLarge,  // the announced length exceeds the limit; nothing more was read
};

// Blocking transfers on any descriptor (socket, pipe or file); EINTR is
// retried. ReadExact fails at an early end of data; when WriteAll fails,
// errno tells why (EIO when the descriptor took no bytes).
bool ReadExact(int fd, void* buf, std::size_t n);
bool WriteAll(int fd, const void* buf, std::size_t n);

// Reads one frame into `out` (reusing its storage). `announced` receives the
// length prefix when one was read.
ReadStatus ReadFrame(int fd, std::string& out, std::uint32_t maxBytes = kMaxFrameBytes,
                     std::uint32_t* announced = nullptr);
// Writes one frame (length and bytes) without any locking of its own.
bool WriteFrame(int fd, std::string_view message);

}  // namespace ql::control
