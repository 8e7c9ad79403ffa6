#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace ql {

// What the folder index needs to know of one path, from a single stat call.
struct FileStatus {
  enum class Type { file, folder, link, other };
  Type type = Type::other;
  std::int64_t size = 0;
  std::int64_t mtimeMs = 0;  // last write, ms since the epoch, fractions dropped
  std::int64_t ctimeMs = 0;  // last status change

  bool isFile() const { return type == Type::file; }
  bool isFolder() const { return type == Type::folder; }
};

// nullopt with `error` set when the path cannot be examined (ENOENT when
// nothing is there). `followLinks` false reports a link as a link.
std::optional<FileStatus> statPath(const std::string& path, bool followLinks, std::error_code* error = nullptr);

// Sets the last-write time (access time left alone). Returns false on error.
bool setMtimeMs(const std::string& path, std::int64_t mtimeMs);

}  // namespace ql
