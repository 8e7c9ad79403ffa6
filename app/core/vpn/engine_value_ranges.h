#pragma once
// The ranges of numbers the engine accepts in its configuration. A value
// outside them makes it refuse the whole file, so the builder keeps such a
// value (or the server that needs it) out and says so in the log.

#include <cstdint>
#include <string_view>

namespace ql {

inline bool usablePort(std::int64_t port) { return port >= 1 && port <= 65535; }

// An interface MTU the engine and the system can use: no smaller than the
// smallest IPv4 packet every link must carry, no larger than an IP packet.
inline bool usableMtu(std::int64_t mtu) { return mtu >= 68 && mtu <= 65535; }

// WireGuard's keepalive is a 16-bit count of seconds; 0 turns it off.
inline bool usableKeepalive(std::int64_t seconds) { return seconds >= 0 && seconds <= 65535; }

// Logs (category "ql.singbox", a warning) that `what` was kept out of the
// configuration because its `field` holds a value outside `range`:
// "server a left out of the engine configuration: port 0 is outside 1..65535",
// "mtu of server w left out of the engine configuration: -1 is outside 68..65535"
// (an empty `field` when `what` is the value itself).
void logLeftOutOfEngineConfig(std::string_view what, std::string_view field, std::int64_t value,
                              std::string_view range);

}  // namespace ql
