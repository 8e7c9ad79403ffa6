#pragma once
// Reading control-socket requests: key lookup, the start profile's validity
// rule, and turning a start profile into an engine start.

#include "common/control_protocol.h"
#include "common/status.h"
#include "helper_service/engine/engine_manager.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ql::helper {

// How requests are read is the control protocol's (common/control_protocol.h).
using control::CommandWord;
using control::FirstNumberAfter;
using control::GetPayloadValue;
using control::LeadingInt;
using control::SplitCommaList;

// A start profile is at most 16 MiB, begins "start\n" or "START\n", and has a
// "\nCONFIG=" line of 1 to 8 digits whose non-zero value equals the number of
// bytes after that line.
bool ValidateStartProfile(std::string_view message);

// The engine start the profile asks for (control::StartCommand::Parse): the
// port, split mode, engine, split and DNS lists and the configuration. The
// owner is not the engine's business.
EngineStartRequest ParseStartProfile(std::string_view profile);

// Parses the profile and starts the engines.
Status StartEngineFromPayload(EngineManager& engine, std::string_view profile, EngineStateCallback onState);

}  // namespace ql::helper
