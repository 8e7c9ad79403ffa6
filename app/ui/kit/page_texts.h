#pragma once

#include <memory>

class QQuickItem;

namespace ql {

class AppLocalizations;

// The catalogue a page shows (its engine's `Texts`), else the English one:
// a model without a page (tests) or before its page is made still words
// its messages.
const AppLocalizations& pageTexts(const QQuickItem* page);

}  // namespace ql
