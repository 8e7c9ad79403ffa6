#pragma once
// One helper-backed "quilvpn/vpn" call carried from the UI thread to the
// helper worker and back. The worker fills it; the bridge completes `result`
// on the UI thread, exactly once.

#include "common/channel_value.h"
#include "common/method_channel.h"

#include <memory>
#include <string>

namespace ql::host {

struct PendingResult {
  explicit PendingResult(std::unique_ptr<channel::MethodResult> r) : result(std::move(r)) {}

  void fail(std::string errorCode, std::string errorMessage) {
    isError = true;
    code = std::move(errorCode);
    message = std::move(errorMessage);
  }

  std::unique_ptr<channel::MethodResult> result;
  bool isError = false;
  std::string code;
  std::string message;
  channel::ChannelValue value;
};

}  // namespace ql::host
