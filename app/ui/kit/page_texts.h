#pragma once

#include <memory>

class QQuickItem;

namespace ql {

class AppLocalizations;
class AppTexts;

// The catalogue a page shows (its engine's `Texts`), else the English one:
// a model without a page (tests) or before its page is made still words
// its messages.
const AppLocalizations& pageTexts(const QQuickItem* page);
// The same catalogue as the views read it (`Texts`), for words chosen by
// their catalogue key at run time.
const AppTexts& pageTextObject(const QQuickItem* page);

}  // namespace ql
