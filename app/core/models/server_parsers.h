#pragma once

// Turn pasted or imported text (a share link or a WireGuard configuration
// file) into one Server. Pure functions: no settings, no state. Every failure
// throws FormatError whose what() is the message for the user; nothing partial
// is returned. Each parse gives the server a new random version-4 UUID taken
// from `ids` (the system generator unless a test passes its own).

#include "app/core/models/server.h"
#include "app/core/util/uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace ql {

// Chooses the parser by the link's prefix (vless://, ss://, trojan://,
// vmess://, hysteria2:// or hy2://, tuic://, case-sensitive); any other text
// is read as a WireGuard configuration file. `overrideName`, when given,
// replaces the parsed name.
Server parseServerConfig(std::string_view text, const std::optional<std::string>& overrideName = std::nullopt,
                         UuidGenerator& ids = defaultUuidGenerator());

// Reads the text of a WireGuard configuration file.
Server parseWireGuardConf(std::string_view text, const std::optional<std::string>& overrideName = std::nullopt,
                          UuidGenerator& ids = defaultUuidGenerator());

Server parseVlessUri(std::string_view link, UuidGenerator& ids = defaultUuidGenerator());
Server parseShadowsocksUri(std::string_view link, UuidGenerator& ids = defaultUuidGenerator());
Server parseTrojanUri(std::string_view link, UuidGenerator& ids = defaultUuidGenerator());
Server parseVmessUri(std::string_view link, UuidGenerator& ids = defaultUuidGenerator());
Server parseHysteria2Uri(std::string_view link, UuidGenerator& ids = defaultUuidGenerator());
Server parseTuicUri(std::string_view link, UuidGenerator& ids = defaultUuidGenerator());

}  // namespace ql
