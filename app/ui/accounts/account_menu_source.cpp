#include "app/ui/accounts/account_menu_source.h"

#include "app/ui/kit/engine_singleton.h"

namespace ql {

AccountMenuSource* AccountMenuSource::of(QQmlEngine& engine) { return engineSingleton<AccountMenuSource>(engine); }

AccountMenuSource* AccountMenuSource::create(QQmlEngine* engine, QJSEngine*) { return of(*engine); }

void AccountMenuSource::setModel(AccountMenuModel* model) {
  if (model_ == model) return;
  if (model_) disconnect(model_, nullptr, this, nullptr);
  model_ = model;
  // A model that goes takes itself out of the view.
  if (model != nullptr) connect(model, &QObject::destroyed, this, &AccountMenuSource::modelChanged);
  emit modelChanged();
}

}  // namespace ql
