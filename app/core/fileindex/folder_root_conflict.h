#pragma once

#include <stdexcept>
#include <string>

namespace ql {

// A root folder was chosen that equals, contains or lies inside the root of
// another account slot on this machine.
class FolderRootConflict : public std::runtime_error {
 public:
  explicit FolderRootConflict(std::string otherRoot)
      : std::runtime_error("FolderRootConflict(" + otherRoot + ")"), otherRoot_(std::move(otherRoot)) {}
  const std::string& otherRoot() const { return otherRoot_; }

 private:
  std::string otherRoot_;
};

}  // namespace ql
