/*
 * Lists and extracts the entries of ZIP and tar-family archives through libarchive. Both jobs take
 * the same path: the file name's extension gives the kind, a fresh handle is opened for that kind
 * alone, and a loop alternates between reading a header and passing over that entry's data. No
 * state survives between calls, so extraction walks the archive again from its start and compares
 * the name it finds with the one the caller expects. Failures travel as text, empty meaning
 * success. The name functions at the end are pure string work and never touch the archive.
 */
#include "app/core/archive/archive_reader.h"

#include "app/core/util/safe_name.h"

#include <QSaveFile>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace ql {
namespace {

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

std::string lastError(archive* a, const char* fallback) {
  // libarchive returns null when it has recorded no message, and a std::string must not be built
  // from null.
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string(fallback);
}

int expectedFilter(ArchiveKind kind) {
  switch (kind) {
    case ArchiveKind::tarGz:
      return ARCHIVE_FILTER_GZIP;
    case ArchiveKind::tarBz2:
      return ARCHIVE_FILTER_BZIP2;
    case ArchiveKind::tarXz:
      return ARCHIVE_FILTER_XZ;
    default:
      return ARCHIVE_FILTER_NONE;
  }
}

// An archive of exactly the kind the name gives: only that decompressor and
// that format are enabled, so content of another kind cannot open.
ArchivePtr openAs(const QString& path, ArchiveKind kind, std::string& error) {
  ArchivePtr a(archive_read_new());
  if (!a) {
    error = "out of memory";
    return nullptr;
  }
  if (kind == ArchiveKind::zip) {
    // Seekable: the central directory is read first; entry data only when
    // an entry is read.
    archive_read_support_format_zip_seekable(a.get());
  } else {
    archive_read_support_format_tar(a.get());
    if (kind == ArchiveKind::tarGz) archive_read_support_filter_gzip(a.get());
    if (kind == ArchiveKind::tarBz2) archive_read_support_filter_bzip2(a.get());
    if (kind == ArchiveKind::tarXz) archive_read_support_filter_xz(a.get());
  }
  const QByteArray file = path.toLocal8Bit();
  if (archive_read_open_filename(a.get(), file.constData(), 64 * 1024) != ARCHIVE_OK) {
    error = lastError(a.get(), "cannot open the archive");
    return nullptr;
  }
  // Filter 0 is the one nearest the reader. A plain tar named "x.tar.gz" would still open, since
  // the gzip filter simply does not join in; its code is then ARCHIVE_FILTER_NONE instead of
  // ARCHIVE_FILTER_GZIP and the file is refused here.
  if (kind != ArchiveKind::zip && archive_filter_code(a.get(), 0) != expectedFilter(kind)) {
    error = "the content is not of the kind its name gives";
    return nullptr;
  }
  return a;
}

std::string entryName(archive_entry* entry) {
  // The UTF-8 form is null when the stored name cannot be converted; the raw bytes then serve. An
  // entry with neither gets an empty name.
  const char* utf8 = archive_entry_pathname_utf8(entry);
  if (utf8 == nullptr) utf8 = archive_entry_pathname(entry);
  return utf8 != nullptr ? std::string(utf8) : std::string();
}

// Moves past the current entry's data. A tar stream's data is read (and
// decompressed) in blocks so that the scan limit can stop it inside one huge
// entry; a ZIP's is skipped by seeking.
bool passData(archive* a, ArchiveKind kind, const ArchiveLimits& limits, std::string& error) {
  if (kind == ArchiveKind::zip) {
    if (archive_read_data_skip(a) != ARCHIVE_OK) {
      error = lastError(a, "damaged entry");
      return false;
    }
    return true;
  }
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return true;
    // ARCHIVE_WARN is negative, and only the worse results (failed, fatal) lie below it, so an
    // entry read with a warning still counts as readable.
    if (r < ARCHIVE_WARN) {
      error = lastError(a, "damaged entry");
      return false;
    }
    // Counts decompressed bytes since the start of the archive, not of this entry, so many
    // middling entries reach the limit just as one huge entry does.
    if (archive_filter_bytes(a, 0) > limits.maxScannedBytes) {
      error = "the archive expands beyond the limit";
      return false;
    }
  }
}

}  // namespace

std::optional<ArchiveKind> archiveKindOf(const QString& path) {
  const QString p = path.toLower();
  if (p.endsWith(QLatin1String(".zip"))) return ArchiveKind::zip;
  if (p.endsWith(QLatin1String(".tar"))) return ArchiveKind::tar;
  if (p.endsWith(QLatin1String(".tar.gz")) || p.endsWith(QLatin1String(".tgz"))) return ArchiveKind::tarGz;
  if (p.endsWith(QLatin1String(".tar.bz2")) || p.endsWith(QLatin1String(".tbz")) || p.endsWith(QLatin1String(".tbz2")))
    return ArchiveKind::tarBz2;
  if (p.endsWith(QLatin1String(".tar.xz")) || p.endsWith(QLatin1String(".txz"))) return ArchiveKind::tarXz;
  return std::nullopt;
}

ArchiveOpenResult readArchiveEntries(const QString& path, const ArchiveLimits& limits) {
  ArchiveOpenResult out;
  const auto kind = archiveKindOf(path);
  if (!kind) {
    out.error = "unsupported archive";
    return out;
  }
  ArchivePtr a = openAs(path, *kind, out.error);
  if (!a) return out;
  std::size_t nameBytes = 0;
  archive_entry* entry = nullptr;
  for (;;) {
    // The handle reuses `entry` for each header, so whatever is kept must be copied out before the
    // next call.
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      out.error = lastError(a.get(), "damaged archive");
      out.entries.clear();
      return out;
    }
    // Tested before the push: exactly `maxEntries` entries pass, and the header after them fails
    // the whole listing. Like the other failures in this loop it clears the list, so a caller
    // never gets a partial one beside an error.
    if (out.entries.size() >= limits.maxEntries) {
      out.error = "the archive has more entries than the limit";
      out.entries.clear();
      return out;
    }
    ArchiveEntry e;
    e.name = entryName(entry);
    nameBytes += e.name.size();
    if (nameBytes > limits.maxNameBytes) {
      out.error = "the archive's names exceed the limit";
      out.entries.clear();
      return out;
    }
    e.isDir = archive_entry_filetype(entry) == AE_IFDIR;
    // A size the header does not give is listed as 0, and so is a negative one; 0 therefore does
    // not prove that the entry is empty.
    e.size = archive_entry_size_is_set(entry) != 0 ? std::max<la_int64_t>(0, archive_entry_size(entry)) : 0;
    out.entries.push_back(std::move(e));
    if (!passData(a.get(), *kind, limits, out.error)) {
      out.entries.clear();
      return out;
    }
  }
  if (*kind == ArchiveKind::zip || out.entries.empty()) {
    // A tar stream that ended cleanly said it is a tar; a file that is no
    // archive at all opens as one without entries only when it is empty.
    if (out.entries.empty() && archive_format(a.get()) == 0) out.error = "not an archive";
  }
  return out;
}

std::string extractArchiveEntry(const QString& path, std::size_t index, const std::string& expectedName,
                                const QString& destination, const ArchiveLimits& limits) {
  const auto kind = archiveKindOf(path);
  if (!kind) return "unsupported archive";
  std::string error;
  ArchivePtr a = openAs(path, *kind, error);
  if (!a) return error;
  archive_entry* entry = nullptr;
  // Counts headers the way the listing does, directories included. For index 2, entries 0 and 1
  // are passed over, so a tar's scan limit applies on the way to the entry too.
  for (std::size_t i = 0;; ++i) {
    const int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) return "no such entry";
    if (r < ARCHIVE_WARN) return lastError(a.get(), "damaged archive");
    if (i == index) break;
    if (!passData(a.get(), *kind, limits, error)) return error;
  }
  // The file may have been replaced since it was listed; without this check the same index could
  // deliver another entry's content.
  if (entryName(entry) != expectedName) return "the archive changed";
  if (archive_entry_filetype(entry) != AE_IFREG) return "not a file";

  // QSaveFile writes to a temporary file beside the destination. Each early return below destroys
  // it uncommitted, which leaves an existing destination as it was.
  QSaveFile out(destination);
  if (!out.open(QIODevice::WriteOnly)) return "cannot write " + destination.toStdString();
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  std::int64_t written = 0;
  for (;;) {
    const int r = archive_read_data_block(a.get(), &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return lastError(a.get(), "damaged entry");
    // Sparse entries give offsets with holes; the holes read as zeros.
    if (offset < written || offset - written > limits.maxExtractBytes) return "damaged entry";
    // Measures the end of the block, holes included, before anything of it is written, so filling
    // a hole cannot pass the limit either.
    if (offset + static_cast<std::int64_t>(size) > limits.maxExtractBytes) return "the entry is larger than the limit";
    if (offset > written) {
      // Fills the hole in pieces of at most 64 KiB. With 4096 bytes written and a block at offset
      // 135168, the gap of 131072 takes two full pieces.
      const QByteArray zeros(64 * 1024, '\0');
      while (written < offset) {
        const qint64 n = std::min<qint64>(zeros.size(), offset - written);
        if (out.write(zeros.constData(), n) != n) return "cannot write " + destination.toStdString();
        written += n;
      }
    }
    if (out.write(static_cast<const char*>(block), static_cast<qint64>(size)) != static_cast<qint64>(size))
      return "cannot write " + destination.toStdString();
    written += static_cast<std::int64_t>(size);
  }
  if (!out.commit()) return "cannot write " + destination.toStdString();
  return {};
}

// Backslashes are turned first so that ".\src\a.txt" becomes "./src/a.txt" and then loses its
// "./", giving "src/a.txt". A leading "/" stays.
std::string normalizedEntryName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  std::string_view rest = out;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  return std::string(rest);
}

// "docs/a:b.txt" gives "a_b.txt". A name ending in "/" gives an empty string, as nothing follows
// its last slash.
std::string extractedFileName(std::string_view entryName) {
  std::string norm = normalizedEntryName(entryName);
  const auto slash = norm.rfind('/');
  std::string last = slash == std::string::npos ? norm : norm.substr(slash + 1);
  for (char& c : last) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
        c = '_';
        break;
      default:
        break;
    }
  }
  return last;
}

bool isListableEntryName(std::string_view entryName) {
  std::string norm = normalizedEntryName(entryName);
  if (norm.ends_with('/')) norm.pop_back();
  if (norm.empty()) return false;
  std::string safe;
  std::size_t start = 0;
  for (;;) {
    const auto slash = norm.find('/', start);
    const std::string piece = norm.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!safe.empty()) safe += '/';
    safe += extractedFileName(piece);
    // Catches "/etc/x" (empty first piece) and "a//b". "docs/" passes because one trailing slash
    // was removed above, while "docs//" still ends in an empty piece.
    if (piece.empty()) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return isSafeRelativePath(safe);
}

}  // namespace ql
