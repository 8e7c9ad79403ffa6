#pragma once

#include <optional>
#include <string>

namespace ql {

// The outcome of the last attempt to reach the home router over UPnP.
struct UpnpResult {
  // The fixed texts of the two failures.
  static constexpr const char* kNoGateway = "IGD не найден (UPnP выключен?)";
  static constexpr const char* kMappingRefused = "AddPortMapping отклонён роутером";

  // A gateway was found and, when a mapping was asked for, it accepted it.
  bool ok = false;
  // The external address the gateway reported.
  std::optional<std::string> externalIp;
  // The host of the gateway's control URL.
  std::optional<std::string> gatewayHost;
  // kNoGateway, kMappingRefused, or "not tried" before the first attempt.
  std::optional<std::string> error = std::string("not tried");

  bool operator==(const UpnpResult&) const = default;
};

}  // namespace ql
