#include "app/l10n/catalogue/tray_strings.h"

namespace ql {

QVariantMap buildTrayStrings(const AppLocalizations& l10n) {
  QVariantMap strings;
  for (const auto& t : kTrayTexts) {
    strings.insert(QString::fromLatin1(t.key.data(), static_cast<qsizetype>(t.key.size())), (l10n.*t.text)());
  }
  return strings;
}

}  // namespace ql
