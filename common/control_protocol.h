#pragma once
// The helper service's control socket protocol, shared by the service and the
// desktop host's client: frames, command words, reply and event prefixes, and
// where the socket lives.
//
// Every message in both directions is one frame: a 32-bit little-endian length
// followed by that many bytes of UTF-8 text. A request names its command on the
// first line; replies start "OK\n" or "ERR\n"; unsolicited "EV\n" frames carry
// the engine state word.

#include "common/vpn_channel_args.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- Reading a request ----

// The request's command word: every byte before the first line feed (the
// whole message without one). A carriage return is kept.
std::string_view CommandWord(std::string_view message);

// The value of `key` (which includes its "="): right after the key when the
// message begins with it, else after the first "\n" + key anywhere in the
// message; up to the next line feed or the end. Empty when absent.
std::string GetPayloadValue(std::string_view message, std::string_view key);

// Parts between commas, in order, empty parts left out, nothing trimmed.
std::vector<std::string> SplitCommaList(std::string_view text);

// A decimal read the way the C library's string-to-integer conversion reads
// it: optional leading white space, an optional sign, the leading digits;
// no digits give 0. Values beyond the int range saturate.
int LeadingInt(std::string_view text);

// The number after the first occurrence of `key` anywhere in the message, or
// `fallback` when the key does not occur.
int FirstNumberAfter(std::string_view message, std::string_view key, int fallback);

// ---- Commands with arguments ----
// Each command that carries values is one struct: `Frame()` is the request
// the host sends (none when a line value holds CR or LF, which would add or
// change a line), `Parse()` is how the service reads it. The commands
// without values are their word alone.

// "start": the application's start request (channel::StartVpnArgs, carried
// whole from the application to here) with the engine's local port.
// PORT (the first "PORT=" anywhere, default 10808), OWNER, ENGINE ("xray"
// when empty), SPLITMODE ("none" when empty), SPLIT and DNS (comma lists;
// empty parts are dropped when read), then CONFIG=<n> and the configuration
// (every byte after that line when read). The request's homeLanProbe has no
// key (see StartVpnArgs).
struct StartCommand {
  channel::StartVpnArgs request;
  int port = 10808;

  std::optional<std::string> Frame() const;
  static StartCommand Parse(std::string_view message);
};

// "BOOTVPNSET" with "1" or "0" on the second line.
struct BootVpnSetCommand {
  bool enabled = false;
  std::string Frame() const;
  // None unless the second line is exactly "1" or "0".
  static std::optional<BootVpnSetCommand> Parse(std::string_view message);
};

// "srvstart": PORT and CONFIG. "wgstart": PORT, LAN, WGNET, ALLOWLAN ("1" or
// "0") and CONFIG. Read alike (ParseServerStart): PORT the number after the
// first "PORT=" anywhere (the command's default without one); CONFIG the
// first "CONFIG=" anywhere, its count n and, when a line feed follows and
// n > 0, the next n bytes after that line feed (fewer when the message ends
// first); LAN and WGNET by key lookup; LAN access off only for an ALLOWLAN of
// exactly "0".
channel::WgServerArgs ParseServerStart(std::string_view message, int defaultPort);

struct SrvStartCommand {
  channel::SelfServerArgs request;
  std::optional<std::string> Frame() const;
  static SrvStartCommand Parse(std::string_view message);
};

struct WgStartCommand {
  channel::WgServerArgs request;
  std::optional<std::string> Frame() const;
  static WgStartCommand Parse(std::string_view message);
};

// "applyupdate": PATH and SHA, each on its line, and a final line feed.
struct ApplyUpdateCommand {
  channel::ApplyUpdateArgs request;
  std::optional<std::string> Frame() const;
  static ApplyUpdateCommand Parse(std::string_view message);
};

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
