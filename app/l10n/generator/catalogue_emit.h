#pragma once

#include "app/l10n/generator/catalogue_data.h"

#include <string>

namespace ql::l10n {

// The C++ of a checked catalogue: the abstract AppLocalizations with one
// member per message, one final class per language, and the factory by
// language code. Adds a problem (and returns nonsense) for text that is not
// valid UTF-8.
struct EmittedCatalogue {
  std::string header;
  std::string source;
};
EmittedCatalogue emitCatalogue(const Catalogue& cat, Problems& problems);

}  // namespace ql::l10n
