#pragma once

#include <string>

namespace ql {

// File-manager attributes of the trash folder and its "desktop.ini" (hidden,
// system) where the platform has them; Linux has none, so the standard
// implementation does nothing.
class FileAttributes {
 public:
  virtual ~FileAttributes() = default;
  virtual void markHiddenSystem(const std::string& path) = 0;
  virtual void markSystem(const std::string& path) = 0;

  static FileAttributes& standard();
};

}  // namespace ql
