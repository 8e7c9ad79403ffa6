// The control-socket commands of the self-hosted servers: "srvstart",
// "srvstop", "srvstatus", "genkeys", "wgstart", "wgstop", "wgstatus" and
// "wgkeys", read from the request and answered as one reply.
#pragma once

#include "helper_service/selfserver/self_server_process.h"
#include "helper_service/selfserver/wg_server_process.h"

#include <optional>
#include <string>
#include <string_view>

namespace ql::helper {

struct ServerStartRequest {
  std::string config;
  int port = 0;
  std::string lan;
  std::string wgNet;
  bool allowLan = true;
};

// PORT: the number after the first "PORT=" anywhere in the message, read as
// strtol does (`defaultPort` without one). CONFIG: the first "CONFIG="
// anywhere; its count n and, when a line feed follows and n > 0, the next n
// bytes after that line feed (fewer when the message ends first); empty
// otherwise. LAN and WGNET by key lookup; LAN access is off only for an
// ALLOWLAN value of exactly "0".
ServerStartRequest ParseServerStartRequest(std::string_view message, int defaultPort);

// The reply to one of the eight commands, or nullopt for any other word.
// A server object that does not exist answers "ERR\nnot_supported".
std::optional<std::string> HandleServerCommand(SelfServerProcess* vless, WgServerProcess* wg, std::string_view word,
                                               std::string_view message);

}  // namespace ql::helper
