#pragma once
// The host's own log "ui.log": one line per call, no timestamp and no level.
// It lives in $QUILVPN_LOG_DIR when set, else in "quilvpn" under the user's
// state folder ($XDG_STATE_HOME, else ~/.local/state). A file larger than
// 2 MiB is emptied before the next line is written.

#include <cstdint>
#include <string>
#include <string_view>

namespace ql::host {

inline constexpr std::uintmax_t kUiLogMaxBytes = 2u * 1024u * 1024u;

std::string UiLogDir();
std::string UiLogPath();

// Appends `line` and a line feed. Never throws and never reports failure;
// callable from any thread (writers are serialised).
void UiLog(std::string_view line);

}  // namespace ql::host
