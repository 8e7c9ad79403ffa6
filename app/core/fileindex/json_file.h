#pragma once

#include "app/core/util/json.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace ql {

// Reads and decodes one of the file server's JSON files; nullopt when it
// cannot be read, is not JSON, or nests deeper than `maxNesting` (refused
// before parsing).
std::optional<OrderedJson> readJsonFile(const QString& path, std::size_t maxNesting);

// A file of the support folder (`supportDir` empty: the default one).
QString supportFilePath(const QString& supportDir, const QString& name);

}  // namespace ql
