#pragma once

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace ql {

// Storing files and text shared into the program in a slot's root folder:
// free names, never outside the root, and the user's own files left alone.

// Where temporary copies of shared items are handed over (a folder of the
// system's temporary folder): an import deletes a source only when it lies
// in here. Whoever copies an item for sharing puts the copy here.
QString sharedItemsTempDir();

// The folder to store into: `folder` when, with links resolved, it lies
// strictly inside the root; in every other case (empty, missing, outside,
// a link that leads out) the root itself.
std::string destWithin(const std::string& root, const std::optional<std::string>& folder);

// A path in `folder` named `name` that nothing occupies: the name itself,
// then "stem (2).ext" up to "(9999)", then "stem-<number>.ext" (random,
// tested too). Throws std::system_error when the folder cannot be looked
// at or no free name was found. Copies, pastes and drops of the folder
// browser take their names here too.
std::string uniqueDest(const std::string& folder, const std::string& name);

// The name a shared file is stored under: its last path part (after a
// backslash, then a slash), "file" when that is empty.
std::string sharedFileName(const std::string& path);

// Copies every existing regular file of `paths` into `dest` under a free
// name (blocking: for a worker thread); a source is deleted after its copy
// only when it lies inside `tempDir`. Sources that are missing, not files or
// fail to copy are skipped. Returns how many were stored.
int importFilesInto(const std::string& dest, const std::vector<std::string>& paths, const QString& tempDir);

// Writes `text` (UTF-8) as a new file in `dest` under a free variant of
// `name`; false when it could not.
bool writeNewTextFile(const std::string& dest, const std::string& name, const std::string& text);

}  // namespace ql
