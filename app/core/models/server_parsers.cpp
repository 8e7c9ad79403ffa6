#include "app/core/models/server_parsers.h"

#include "app/core/util/errors.h"

namespace ql {

namespace {
[[noreturn]] void notYet() { throw FormatError("share-link parsing is not available yet"); }
}  // namespace

Server parseServerConfig(std::string_view, const std::optional<std::string>&, UuidGenerator&) { notYet(); }
Server parseWireGuardConf(std::string_view, const std::optional<std::string>&, UuidGenerator&) { notYet(); }
Server parseVlessUri(std::string_view, UuidGenerator&) { notYet(); }
Server parseShadowsocksUri(std::string_view, UuidGenerator&) { notYet(); }
Server parseTrojanUri(std::string_view, UuidGenerator&) { notYet(); }
Server parseVmessUri(std::string_view, UuidGenerator&) { notYet(); }
Server parseHysteria2Uri(std::string_view, UuidGenerator&) { notYet(); }
Server parseTuicUri(std::string_view, UuidGenerator&) { notYet(); }

}  // namespace ql
