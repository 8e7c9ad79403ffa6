#pragma once
// The "quilvpn/vpn" methods the helper service carries out: each one's
// connection policy, its exact request frame and how the reply becomes the
// channel result. They run on the bridge's helper worker, one after another.

#include "common/vpn_channel_args.h"
#include "host/bridge/pending_result.h"
#include "host/helper/helper_client.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace ql::host {

// The arguments a helper-backed method's worker carries, as the channel
// declares them (common/vpn_channel_args.h).
using channel::ApplyUpdateArgs;
using channel::SelfServerArgs;
using channel::StartVpnArgs;
using channel::WgServerArgs;
struct BootVpnArgs {
  bool set = false;  // setBootVpn (else getBootVpn)
  bool enabled = false;
};

using HelperArgs =
    std::variant<std::monostate, StartVpnArgs, SelfServerArgs, WgServerArgs, BootVpnArgs, ApplyUpdateArgs>;

struct HelperCall {
  std::string method;
  HelperArgs args;
};

// Reply text used when a request is refused before it is framed: a value
// that would add or change a line of the request.
inline constexpr const char* kInvalidValue = "invalid_value";

// Request frames (the control protocol's command structs); none when a
// line value holds CR or LF.
std::optional<std::string> BuildStartFrame(const StartVpnArgs& a);
std::optional<std::string> BuildSrvStartFrame(const SelfServerArgs& a);
std::optional<std::string> BuildWgStartFrame(const WgServerArgs& a);
std::string BuildBootVpnSetFrame(bool enabled);
std::optional<std::string> BuildApplyUpdateFrame(const ApplyUpdateArgs& a);

// Runs one helper-backed method on the calling (worker) thread and hands the
// filled result to `postResult` exactly once. `postStatus` carries a state
// word the worker reports itself.
void RunHelperMethod(HelperClient& client, const HelperCall& call, std::unique_ptr<PendingResult> pending,
                     const std::function<void(std::unique_ptr<PendingResult>)>& postResult,
                     const std::function<void(std::string)>& postStatus);

}  // namespace ql::host
