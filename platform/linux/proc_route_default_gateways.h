#pragma once
// DefaultGatewayList over /proc/net/route: the main routing table of the
// calling thread's network namespace, as the kernel prints it.

#include "platform/default_gateways.h"

#include <string>

namespace ql {

class ProcRouteDefaultGatewayList final : public DefaultGatewayList {
 public:
  // `path` is the table's file; another one only in tests.
  explicit ProcRouteDefaultGatewayList(std::string path = "/proc/net/route") : path_(std::move(path)) {}
  std::vector<std::uint32_t> Gateways() const override;

 private:
  std::string path_;
};

}  // namespace ql
