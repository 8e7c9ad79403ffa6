#pragma once

#include "app/core/state/lifetime.h"
#include "app/core/state/notifier.h"
#include "app/core/state/observable.h"
#include "app/core/webdav_client/webdav_connection.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace ql {

class BillingApiService;
class ErrorLog;
class SettingsStore;

using WebDavConnectionList = std::vector<WebDavConnection>;

// The active account's saved WebDAV connections: kept per account in the
// preferences (passwords in the secure store), exchanged with the account
// service so every device of the account sees the same list. It follows the
// active slot: a switch loads the other account's list and runs that
// account's exchange.
//
// Edits write the list (awaited) and then send the whole list to the
// account service without waiting; the service's failures are never shown.
class WebDavClientController : public Notifier<WebDavConnectionList> {
 public:
  WebDavClientController(SettingsStore& settings, BillingApiService& api, const Observable<std::string>& activeSlot,
                         std::weak_ptr<ErrorLog> errors = {});
  ~WebDavClientController() override;

  QCoro::Task<void> add(WebDavConnection connection);
  // Replaces every connection with the same id, keeping the order.
  QCoro::Task<void> update(WebDavConnection connection);
  QCoro::Task<void> remove(std::string id);

  // Pushes to the account service still under way.
  int pushesInFlight() const { return pushes_; }
  // Counts the start-up exchanges that ended, done or failed (tests and
  // screens wait on it).
  const Observable<int>& exchangesEnded() const { return exchangesEnded_; }

  // The secure-store entry of one connection's password.
  static std::string passwordKey(const std::string& scopedListKey, const std::string& id);

 private:
  // The account the list belongs to, fixed when it was loaded.
  struct Account {
    std::string clientId;
    std::string listKey;  // scoped
    int generation = 0;
  };

  WebDavConnectionList load();
  QCoro::Task<void> start(Account account);
  QCoro::Task<void> queuePasswords(Account account);
  QCoro::Task<void> queueDecision(Account account, WebDavConnectionList server, int editsBefore);
  QCoro::Task<void> completePasswords(Account account);
  QCoro::Task<void> exchange(Account account);
  QCoro::Task<void> decide(Account account, WebDavConnectionList server, int editsBefore);
  using Change = WebDavConnectionList (*)(const WebDavConnectionList&, const WebDavConnection&);
  QCoro::Task<void> edit(Change change, WebDavConnection subject);
  QCoro::Task<void> applyEdit(LifeToken token, Account account, Change change, WebDavConnection subject);
  QCoro::Task<void> persist(Account account, WebDavConnectionList list);
  void publishFor(const Account& account, WebDavConnectionList list);
  void pushDetached(const Account& account, const WebDavConnectionList& list);
  QCoro::Task<void> push(std::string clientId, WebDavConnectionList list);
  bool current(const Account& account) const { return account.generation == account_.generation; }

  SettingsStore& settings_;
  BillingApiService& api_;
  std::weak_ptr<ErrorLog> errors_;
  Account account_;
  int edits_ = 0;
  int pushes_ = 0;
  Observable<int> exchangesEnded_{0};
  QObject anchor_;
  Lifetime life_;
};

}  // namespace ql
