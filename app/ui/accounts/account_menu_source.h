#pragma once

#include "app/ui/accounts/account_menu_model.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace ql {

// The QML singleton `AccountMenu` (Quillon.Accounts): one per engine, the
// account switcher's model of the view (set by the root view once the shell
// shows; null before, and in a view without one, as a page shown alone).
//   AccountMenuButton { visible: AccountMenu.model !== null; viewModel: AccountMenu.model }
class AccountMenuSource : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AccountMenu)
  QML_SINGLETON
  Q_PROPERTY(ql::AccountMenuModel* model READ model NOTIFY modelChanged)
 public:
  static AccountMenuSource* of(QQmlEngine& engine);
  static AccountMenuSource* create(QQmlEngine* engine, QJSEngine*);
  // For engineSingleton only (`of`).
  explicit AccountMenuSource(QObject* parent) : QObject(parent) {}

  AccountMenuModel* model() const { return model_; }
  void setModel(AccountMenuModel* model);

 signals:
  void modelChanged();

 private:
  QPointer<AccountMenuModel> model_;
};

}  // namespace ql
