#include "app/core/fileindex/file_attributes.h"

namespace ql {

namespace {

class NoAttributes final : public FileAttributes {
 public:
  void markHiddenSystem(const std::string&) override {}
  void markSystem(const std::string&) override {}
};

}  // namespace

FileAttributes& FileAttributes::standard() {
  static NoAttributes attributes;
  return attributes;
}

}  // namespace ql
