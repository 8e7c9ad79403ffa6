#pragma once
// The host's own log "ui.log": one line per event, no timestamp and no level.
// It lives in $QUILVPN_LOG_DIR when set, else in "quilvpn" under the user's
// state folder ($XDG_STATE_HOME, else ~/.local/state). A file larger than
// 2 MiB is emptied before the next line is written.
//
// Lines have a level. Routine traffic (every method call of the application,
// tray pushes among them, and the steps of a helper command) is at debug and
// written only when $QUILVPN_UI_LOG_LEVEL is "debug"; outcomes are at info,
// written unless the variable says "error"; errors are always written. So
// a failure is not buried under hundreds of tray updates.

#include <cstdint>
#include <string>
#include <string_view>

namespace ql::host {

inline constexpr std::uintmax_t kUiLogMaxBytes = 2u * 1024u * 1024u;

std::string UiLogDir();
std::string UiLogPath();

enum class UiLogLevel { debug, info, error };

// The lowest level written now (read from the environment on every call).
UiLogLevel UiLogThreshold();

// Appends `line` and a line feed when `level` is written. Never throws and
// never reports failure; callable from any thread (writers are serialised).
void UiLog(UiLogLevel level, std::string_view line);
// An outcome (info).
inline void UiLog(std::string_view line) { UiLog(UiLogLevel::info, line); }
inline void UiLogDebug(std::string_view line) { UiLog(UiLogLevel::debug, line); }
inline void UiLogError(std::string_view line) { UiLog(UiLogLevel::error, line); }

}  // namespace ql::host
