#pragma once

#include "app/l10n/generator/catalogue_data.h"

#include <string>

namespace ql::l10n {

// The C++ of a checked catalogue: the abstract AppLocalizations with one
// member per message, one final class per language, the factory by
// language code, and the QObject AppTexts that hands the catalogue to QML.
// A key that is also a member of that QObject (or of every QML object) is a
// problem. Adds a problem (and returns nonsense) for text that is not
// valid UTF-8.
struct EmittedCatalogue {
  std::string header;
  std::string source;
  // AppTexts, the catalogue as one QObject for the views (app_texts.h/.cpp).
  std::string textsHeader;
  std::string textsSource;
  // Texts.qml, the QML singleton `Texts` of Quillon.Ui over the engine's
  // AppTexts: a property per message without placeholders, a function per
  // message with placeholders. Its functions read the catalogue's language
  // before they call AppTexts, so a binding that calls one is evaluated
  // again when the language changes (a C++ call alone is no dependency).
  std::string textsQml;
};
EmittedCatalogue emitCatalogue(const Catalogue& cat, Problems& problems);

}  // namespace ql::l10n
