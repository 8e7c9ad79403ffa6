#pragma once

// The small rules the file-server blocks show and act by: the addresses
// with the credentials in them, the choices of the auto-off and trash
// drop-downs, the trash size, the port field, the generated password and
// the sync line under the sync switch. Pure, so the blocks' tables are
// tested without a display.

#include "app/core/slot/file_server_state.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ql {

class AppLocalizations;
class RandomSource;

// The address with "user:password@" after its first "://", each part
// percent-encoded as a URI component (a space travels as "%20"); the
// address unchanged when it has no "://".
QString addressWithCredentials(const QString& address, const QString& username, const QString& password);

// Minutes until remote access turns itself off; 0 keeps it on.
inline constexpr std::array<int, 6> kAutoOffChoices{0, 15, 30, 60, 120, 240};
// The drop-down's value for a stored number: the number when it is a
// choice, else 0 (the stored number stays in force until the user picks).
int autoOffChoiceOf(int storedMinutes);

// Days the trash keeps deleted items; 0 keeps nothing.
inline constexpr std::array<int, 5> kTrashRetentionChoices{0, 3, 10, 30, 90};
// The drop-down's value for a stored number: the number when it is a
// choice, else 3.
int trashRetentionChoiceOf(int storedDays);

// A byte count as the trash tile shows it: "0" below one byte, else the
// value in Б, КБ, МБ or ГБ (at most ГБ), one decimal below 10 of a unit
// larger than a byte: "512 Б", "1.5 КБ", "20 КБ", "5120 ГБ".
QString formatTrashSize(std::int64_t bytes);

// The port field's text as a port the server can bind: trimmed, decimal,
// 1 to 65535; none for anything else.
std::optional<int> portFromText(const QString& text);

// A new server password: 16 characters, each drawn uniformly by `random`
// from the 56 letters and digits that cannot be mistaken for one another.
inline constexpr const char* kGeneratedPasswordAlphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
std::string generateServerPassword(RandomSource& random);

// The sync line under the sync switch, and what goes with it.
struct SyncSubtitle {
  QString text;
  bool busy = false;               // a pass is transferring: a progress bar follows
  std::optional<double> progress;  // its share done; none: an indeterminate bar
  bool isError = false;            // drawn in the error colour
  int maxLines = 2;                // cut with an ellipsis after these
  bool showErrorActions = false;   // the errors and rescan-all buttons follow
};
// Passes of fewer planned bytes than this show no percentage.
inline constexpr std::int64_t kSyncPercentFromBytes = 262144;
SyncSubtitle syncSubtitleOf(const AppLocalizations& texts, const FileServerState& state);

}  // namespace ql
