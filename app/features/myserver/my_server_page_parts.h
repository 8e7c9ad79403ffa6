#pragma once

// What the cards of the "My server" page show for a controller's state,
// and how the page reads what the user typed: plain functions, so the
// tables are tested without a display.

#include "app/core/myserver/self_server_error.h"
#include "app/core/myserver/self_server_state.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace ql {

// The power card's status line: the catalogue key and the colour role
// ("muted", "tertiary", "primary", "error"). Stopping looks like starting:
// the catalogue has no word of its own for it.
struct RunLook {
  QString key;
  QString role;
};
RunLook runLook(SelfServerRunState run);

// The catalogue key of an error line, empty without an error.
QString selfServerErrorKey(const std::optional<SelfServerError>& error);

// A number field's text, trimmed, as a decimal integer; none when it holds
// anything but digits (a sign, a space inside, letters) or nothing.
std::optional<std::int64_t> fieldNumber(const QString& text);

// The ranges the settings dialogs store; anything else is dropped.
inline bool portInRange(std::int64_t port) { return port >= 1 && port <= 65535; }
inline bool mtuInRange(std::int64_t mtu) { return mtu >= 1280 && mtu <= 1500; }

// What the paste dialog opens with: the trimmed clipboard when it holds a
// VLESS link or a WireGuard client file, else nothing.
QString pastePrefill(const QString& clipboard);

// "—" stands in for a value that is not there.
QString orDash(const std::optional<std::string>& value);

}  // namespace ql
