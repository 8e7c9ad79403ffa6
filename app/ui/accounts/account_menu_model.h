#pragma once

#include "app/core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <string>
#include <vector>

namespace ql {

class AccountServices;
class BillingApiService;
class CoreServices;
class FileServerControllers;
class SettingsServices;

// One line of the account menu.
struct AccountMenuEntry {
  enum class Kind { slot, divider, add, remove };
  Kind kind;
  std::string value;  // a slot's client identifier, "__add_account__", "__remove_account__"
  std::string label;  // a slot's display name
  bool active = false;
  bool operator==(const AccountMenuEntry&) const = default;
};

// The account switcher's view-model: the menu's entries (built when it
// opens), the busy flag, and the operations behind the entries: switch the
// active slot (and bring its file server up), add a slot, remove the active
// one after the user confirmed. An operation is not awaited by the menu; its
// failure goes to the error log, and busy is cleared in every case. An
// addition says how it went (slotAdded, addFailed): the root view shows it
// in the snack bar.
//   AccountMenuModel vm(container.core(), container.settings(), container.accounts(),
//                       container.files().fileServers());
class AccountMenuModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the root view")
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // The slot entries, each {"value", "label", "active"}; empty with one slot.
  Q_PROPERTY(QVariantList slotList READ slotEntries NOTIFY entriesChanged)
  Q_PROPERTY(bool canRemove READ canRemove NOTIFY entriesChanged)
 public:
  static constexpr char kAddAccount[] = "__add_account__";
  static constexpr char kRemoveAccount[] = "__remove_account__";

  AccountMenuModel(CoreServices& core, SettingsServices& settings, AccountServices& accounts,
                   FileServerControllers& fileServers, QObject* parent = nullptr);
  ~AccountMenuModel() override;

  bool busy() const { return busy_; }
  const std::vector<AccountMenuEntry>& entries() const { return entries_; }
  QVariantList slotEntries() const;
  bool canRemove() const;

  // Rebuilds the entries from the stored slots (the menu opens).
  Q_INVOKABLE void refresh();
  // After the button's first frame: merges slots that share an e-mail.
  Q_INVOKABLE void shown();
  // A menu value: a slot switches, "__add_account__" adds, and
  // "__remove_account__" asks for confirmation (confirmRemoval) when the
  // active slot may be removed.
  Q_INVOKABLE void choose(const QString& value);
  // The user confirmed the removal of the active slot.
  Q_INVOKABLE void removeConfirmed();

  // The operations themselves (what choose and removeConfirmed start).
  QCoro::Task<void> switchTo(std::string clientId);
  QCoro::Task<void> addSlot();
  QCoro::Task<void> removeCurrent();

  // Work started and not finished yet (tests wait for it).
  int inFlight() const { return inFlight_; }

 signals:
  void busyChanged();
  void entriesChanged();
  // The removal needs the user's yes (the button shows the question).
  void confirmRemoval();
  // A new slot was added and made active (signed out: the user signs in
  // next).
  void slotAdded();
  // Adding a slot failed; nothing was changed.
  void addFailed();

 private:
  struct Services {
    CoreServices* core;
    SettingsServices* settings;
    AccountServices* accounts;
    FileServerControllers* fileServers;
  };
  static QCoro::Task<void> switchBody(QPointer<AccountMenuModel> self, Services s, std::string clientId);
  static QCoro::Task<void> addBody(QPointer<AccountMenuModel> self, Services s);
  static QCoro::Task<void> removeBody(QPointer<AccountMenuModel> self, Services s);
  static QCoro::Task<void> ensureSlotServerUp(Services s, std::string clientId);
  static QCoro::Task<void> dedupe(QPointer<AccountMenuModel> self, Services s);
  static QCoro::Task<void> adoptServiceEmail(QPointer<AccountMenuModel> self, Services s, std::string slot,
                                             std::string email);
  void invalidate();
  void setBusy(bool busy);
  void followAccount();
  void start(QCoro::Task<void> task, const char* what);

  Services s_;
  bool busy_ = false;
  int inFlight_ = 0;
  std::vector<AccountMenuEntry> entries_;
  Subscription slotFollow_;
  Subscription accountFollow_;
};

}  // namespace ql
