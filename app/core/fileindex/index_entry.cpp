#include "app/core/fileindex/index_entry.h"

#include "app/core/util/errors.h"

namespace ql {

namespace {

std::int64_t intItem(const OrderedJson& row, std::size_t i) {
  const auto& v = row[i];
  if (v.is_null()) return 0;
  if (!v.is_number()) throw FormatError("index row item " + std::to_string(i) + " is not a number");
  return jsonToInt64(v);
}

// A flag item: set only by the number 1; another number is unset; anything
// but a number or null fails the row.
bool flagItem(const OrderedJson& row, std::size_t i) {
  const auto& v = row[i];
  if (v.is_null()) return false;
  if (!v.is_number()) throw FormatError("index row item " + std::to_string(i) + " is not a number");
  return v.is_number_float() ? v.get<double>() == 1.0 : jsonToInt64(v) == 1;
}

}  // namespace

IndexEntry IndexEntry::copyWith(const Changes& c) const {
  IndexEntry out = *this;
  if (c.size) out.size = *c.size;
  if (c.mtimeMs) out.mtimeMs = *c.mtimeMs;
  if (c.version) out.version = *c.version;
  if (c.deleted) out.deleted = *c.deleted;
  if (c.deletedAtMs) out.deletedAtMs = *c.deletedAtMs;
  return out;
}

OrderedJson IndexEntry::toJson() const {
  return OrderedJson::array({path, size, mtimeMs, hash, version.toJson(), deleted ? 1 : 0, deletedAtMs, isDir ? 1 : 0});
}

std::optional<IndexEntry> IndexEntry::fromJson(const OrderedJson& row) {
  if (!row.is_array() || row.size() < 7) return std::nullopt;
  if (!row[0].is_string()) return std::nullopt;
  IndexEntry e;
  e.path = row[0].get<std::string>();
  if (e.path.empty()) return std::nullopt;
  e.size = intItem(row, 1);
  e.mtimeMs = intItem(row, 2);
  if (!row[3].is_null()) {
    if (!row[3].is_string()) throw FormatError("index row hash is not text");
    e.hash = row[3].get<std::string>();
  }
  e.version = VersionVector::fromJson(row[4]);
  e.deleted = flagItem(row, 5);
  e.deletedAtMs = intItem(row, 6);
  e.isDir = row.size() >= 8 && flagItem(row, 7);
  // A negative size has no meaning, and a counter far ahead for this device
  // would wrap at its next local edit, which would then lose to the peer's
  // copy.
  if (e.size < 0 || !e.version.plausible()) return std::nullopt;
  return e;
}

}  // namespace ql
