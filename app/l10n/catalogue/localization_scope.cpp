#include "app/l10n/catalogue/localization_scope.h"

#include <stdexcept>

namespace ql {

LocalizationScope::LocalizationScope(QObject* root, std::shared_ptr<const AppLocalizations> catalogue)
    : QObject(root), catalogue_(std::move(catalogue)) {}

LocalizationScope* LocalizationScope::install(QObject* root, const LocaleCode& language) {
  return new LocalizationScope(root, AppLocalizationsDelegate().load(language));
}

void LocalizationScope::setLanguage(const LocaleCode& language) {
  if (language.canonical().language == catalogue_->localeName()) return;
  catalogue_ = delegate_.load(language);
  emit changed();
}

const LocalizationScope* LocalizationScope::find(const QObject* context) {
  for (const QObject* o = context; o; o = o->parent()) {
    if (auto* scope = o->findChild<const LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
  }
  return nullptr;
}

const AppLocalizations& AppLocalizations::of(const QObject* context) {
  const LocalizationScope* scope = LocalizationScope::find(context);
  // Every screen lies below the root view, which always provides a scope;
  // reaching this is a programming error.
  if (!scope) throw std::logic_error("AppLocalizations::of: no localisation scope above this object");
  return scope->catalogue();
}

}  // namespace ql
