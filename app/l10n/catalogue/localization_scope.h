#pragma once

#include "app/core/i18n/locale_code.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/catalogue/app_localizations_delegate.h"

#include <QObject>

#include <memory>

namespace ql {

// The catalogue of a view tree. The root view installs one on its top object;
// AppLocalizations::of finds the nearest one at or above a widget through
// the parent chain. Changing the language loads the new catalogue at once and
// emits `changed`, so the views can set their texts again.
class LocalizationScope : public QObject {
  Q_OBJECT
 public:
  // Installs a scope as a child of `root` with the catalogue of `language`,
  // which must be one of the 15 (the root view passes AppLocales::inForce).
  static LocalizationScope* install(QObject* root, const LocaleCode& language);

  const AppLocalizations& catalogue() const { return *catalogue_; }
  std::shared_ptr<const AppLocalizations> shared() const { return catalogue_; }

  // Loads the catalogue of `language` unless it is the language already shown.
  void setLanguage(const LocaleCode& language);

  // The scope nearest to `context`: on it or on one of its ancestors.
  static const LocalizationScope* find(const QObject* context);

 signals:
  void changed();

 private:
  LocalizationScope(QObject* root, std::shared_ptr<const AppLocalizations> catalogue);

  AppLocalizationsDelegate delegate_;
  std::shared_ptr<const AppLocalizations> catalogue_;
};

}  // namespace ql
