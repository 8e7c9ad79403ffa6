#pragma once

// Looks inside ZIP and tar-family archives without unpacking them. Both
// listing and extraction read the archive as a stream: a tar archive is
// decompressed piece by piece while its headers are read, so neither a large
// archive nor a small one that expands to terabytes is ever held in memory.
// Limits bound the time and disk a hostile archive can cost. Meant for a
// worker thread: nothing here touches Qt objects of another thread.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ql {

struct ArchiveEntry {
  std::string name;  // as stored (UTF-8 where the archive says so)
  std::int64_t size = 0;
  bool isDir = false;
};

struct ArchiveLimits {
  // Entries kept for the listing; one more fails the open.
  std::size_t maxEntries = 2'000'000;
  // Bytes of all names together.
  std::size_t maxNameBytes = 256u << 20;
  // Decompressed bytes a tar-family listing may pass over (the headers sit
  // between the entries' data, so listing means decompressing everything).
  std::int64_t maxScannedBytes = std::int64_t{64} << 30;
  // Bytes one extracted entry may have.
  std::int64_t maxExtractBytes = std::int64_t{8} << 30;
};

enum class ArchiveKind { zip, tar, tarGz, tarBz2, tarXz };

// The kind the lower-cased name gives: ".zip"; ".tar"; ".tar.gz"/".tgz";
// ".tar.bz2"/".tbz"/".tbz2"; ".tar.xz"/".txz". Nothing for other names.
std::optional<ArchiveKind> archiveKindOf(const QString& path);

struct ArchiveOpenResult {
  std::vector<ArchiveEntry> entries;  // in the archive's order
  std::string error;                  // empty on success
};

// Every entry of the archive at `path`, read as the kind its name gives: a
// file whose content is of another kind (a ZIP named .tar.gz) fails, and so
// does a damaged one or one beyond the limits.
ArchiveOpenResult readArchiveEntries(const QString& path, const ArchiveLimits& limits = {});

// Writes entry number `index` (in readArchiveEntries' order, which must still
// name `expectedName`) to `destination`, replacing a file there. Empty on
// success, else what failed; nothing is left at `destination` on failure.
std::string extractArchiveEntry(const QString& path, std::size_t index, const std::string& expectedName,
                                const QString& destination, const ArchiveLimits& limits = {});

// The entry name as the browser shows and groups it: every backslash becomes
// "/", then leading "./" pieces go.
std::string normalizedEntryName(std::string_view name);

// The name a file taken out of an archive is written under: the last piece
// of the normalised name with each of \ / : * ? " < > | made "_".
std::string extractedFileName(std::string_view entryName);

// Whether the browser shows the entry at all: its normalised name (less one
// trailing "/") is a safe relative path once each piece is made a file name
// as above. An absolute name, an empty piece, "." or ".." hide it.
bool isListableEntryName(std::string_view entryName);

}  // namespace ql
