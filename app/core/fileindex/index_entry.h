#pragma once

#include "app/core/fileindex/version_vector.h"
#include "app/core/util/json.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ql {

// One record of the folder index: a file, a folder or a tombstone at a path
// relative to the shared root ("/" between segments, no leading "/").
struct IndexEntry {
  std::string path;
  std::int64_t size = 0;
  std::int64_t mtimeMs = 0;
  std::string hash;  // lowercase hex SHA-256, "" for folders and when not computed
  VersionVector version;
  bool deleted = false;
  std::int64_t deletedAtMs = 0;
  bool isDir = false;

  struct Changes {
    std::optional<std::int64_t> size = std::nullopt;
    std::optional<std::int64_t> mtimeMs = std::nullopt;
    std::optional<VersionVector> version = std::nullopt;
    std::optional<bool> deleted = std::nullopt;
    std::optional<std::int64_t> deletedAtMs = std::nullopt;
  };
  // Path, hash and isDir are always kept.
  IndexEntry copyWith(const Changes& changes) const;

  // The row form shared by the index file and the wire: an array of 8 items
  // [path, size, mtimeMs, hash, version, deleted 1/0, deletedAtMs, isDir 1/0].
  OrderedJson toJson() const;
  // nullopt for a row to skip (not an array, fewer than 7 items, empty or
  // non-text path, a negative size, a counter that is not plausible); throws FormatError for a row with wrongly typed
  // items. Rows of 7 items (older writers) are files or tombstones.
  static std::optional<IndexEntry> fromJson(const OrderedJson& row);

  bool operator==(const IndexEntry&) const = default;
};

}  // namespace ql
