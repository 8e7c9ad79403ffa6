#pragma once

#include <memory>
#include <utility>

namespace ql {

// The object in `slot`, made from `args` on first use.
template <typename T, typename... Args>
T& lazy(std::unique_ptr<T>& slot, Args&&... args) {
  if (!slot) slot = std::make_unique<T>(std::forward<Args>(args)...);
  return *slot;
}

}  // namespace ql
