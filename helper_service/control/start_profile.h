#pragma once
// Reading control-socket requests: key lookup, the start profile's validity
// rule, and turning a start profile into an engine start.

#include "common/status.h"
#include "helper_service/engine/engine_manager.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::helper {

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

// A start profile is at most 16 MiB, begins "start\n" or "START\n", and has a
// "\nCONFIG=" line of 1 to 8 digits whose non-zero value equals the number of
// bytes after that line.
bool ValidateStartProfile(std::string_view message);

// The engine start the profile asks for: PORT (default 10808), SPLITMODE
// ("none"), ENGINE ("xray"), SPLIT and DNS lists, and the configuration
// (every byte after the "\nCONFIG=" line). OWNER is not read.
EngineStartRequest ParseStartProfile(std::string_view profile);

// Parses the profile and starts the engines.
Status StartEngineFromPayload(EngineManager& engine, std::string_view profile, EngineStateCallback onState);

}  // namespace ql::helper
