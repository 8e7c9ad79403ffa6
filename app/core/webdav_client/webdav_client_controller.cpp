#include "app/core/webdav_client/webdav_client_controller.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/detached.h"
#include "app/core/storage/secure_store.h"

#include <QTimer>

#include <algorithm>
#include <set>
#include <utility>

namespace ql {
namespace {

WebDavConnectionList decodeStored(const std::string& text) {
  if (text.empty()) return {};
  const OrderedJson json = parseJsonText(text);
  if (json.is_discarded() || !json.is_array()) return {};
  WebDavConnectionList list;
  for (const OrderedJson& entry : json) {
    if (!entry.is_object()) return {};
    list.push_back(WebDavConnection::fromJson(entry));
  }
  return list;
}

std::string encodeStored(const WebDavConnectionList& list) {
  OrderedJson array = OrderedJson::array();
  for (const WebDavConnection& c : list) array.push_back(c.toJson());
  return array.dump();
}

WebDavConnectionList appended(const WebDavConnectionList& list, const WebDavConnection& c) {
  WebDavConnectionList out = list;
  out.push_back(c);
  return out;
}

WebDavConnectionList replaced(const WebDavConnectionList& list, const WebDavConnection& c) {
  WebDavConnectionList out = list;
  for (WebDavConnection& each : out) {
    if (each.id == c.id) each = c;
  }
  return out;
}

WebDavConnectionList without(const WebDavConnectionList& list, const WebDavConnection& c) {
  WebDavConnectionList out;
  for (const WebDavConnection& each : list) {
    if (each.id != c.id) out.push_back(each);
  }
  return out;
}

}  // namespace

WebDavClientController::WebDavClientController(SettingsStore& settings, BillingApiService& api,
                                               const Observable<std::string>& activeSlot,
                                               std::weak_ptr<ErrorLog> errors)
    : Notifier([this] { return load(); }), settings_(settings), api_(api), errors_(std::move(errors)) {
  dependOn(activeSlot);
}

WebDavClientController::~WebDavClientController() { life_.end(); }

std::string WebDavClientController::passwordKey(const std::string& scopedListKey, const std::string& id) {
  return settings::webDavPasswordKey(scopedListKey, id);
}

// Runs on first use and after every change of the active slot: the list as
// the preferences hold it at once, then (on the next loop turn, outside the
// build) the passwords and the exchange with the account service.
WebDavConnectionList WebDavClientController::load() {
  Account account;
  account.clientId = AccountSlots(settings_).getOrCreateClientId();
  account.listKey = settings_.storedKeyFor(settings::kWebDavConnections.key, Scope::account, account.clientId);
  account.generation = account_.generation + 1;
  account_ = account;
  QTimer::singleShot(0, &anchor_, [this, account] {
    if (!current(account)) return;
    runDetached(start(account), "webdav connections: start", errors_);
  });
  return decodeStored(settings_.getFor(settings::kWebDavConnections, account.clientId));
}

QCoro::Task<void> WebDavClientController::start(Account account) {
  const LifeToken token = life_.token();
  // Edits wait behind the passwords, so none can write a list whose
  // passwords were not read yet.
  co_await queuePasswords(account);
  if (token.gone() || !current(account)) co_return;
  co_await exchange(account);
}

// The queued steps' closures are made here, outside any coroutine (g++ 12
// may copy a closure with owning captures bitwise around a suspension).
QCoro::Task<void> WebDavClientController::queuePasswords(Account account) {
  auto op = [this, account] { return completePasswords(account); };
  return run(std::move(op));
}

QCoro::Task<void> WebDavClientController::queueDecision(Account account, WebDavConnectionList server, int editsBefore) {
  auto op = [this, account, server = std::move(server), editsBefore] { return decide(account, server, editsBefore); };
  return run(std::move(op));
}

QCoro::Task<void> WebDavClientController::completePasswords(Account account) {
  const LifeToken token = life_.token();
  if (!current(account)) co_return;
  WebDavConnectionList list = value();
  SecureStore& secure = settings_.secure();
  for (WebDavConnection& c : list) {
    if (c.id.empty()) continue;
    std::optional<std::string> stored;
    try {
      stored = co_await secure.read(passwordKey(account.listKey, c.id));
    } catch (const std::exception&) {
      // An unreadable entry leaves what the list itself carried.
    }
    if (token.gone()) co_return;
    if (stored) c.password = *stored;
  }
  publishFor(account, std::move(list));
}

QCoro::Task<void> WebDavClientController::exchange(Account account) {
  const LifeToken token = life_.token();
  const int editsBefore = edits_;
  std::vector<BillingApiService::Json> answer;
  bool answered = false;
  try {
    answer = co_await api_.getWebDavConnections(QString::fromStdString(account.clientId));
    answered = true;
  } catch (const std::exception&) {
    // Unreachable, refused or not a list: the next start tries again.
  }
  if (token.gone()) co_return;
  if (answered && current(account)) {
    WebDavConnectionList server;
    for (const auto& object : answer) {
      WebDavConnection c = WebDavConnection::fromExchange(object);
      if (!c.id.empty()) server.push_back(std::move(c));
    }
    try {
      co_await queueDecision(account, std::move(server), editsBefore);
    } catch (const std::exception&) {
      // A failed write keeps the list and the flag as they were.
    }
    if (token.gone()) co_return;
  }
  exchangesEnded_.set(exchangesEnded_.get() + 1);
}

QCoro::Task<void> WebDavClientController::decide(Account account, WebDavConnectionList server, int editsBefore) {
  const LifeToken token = life_.token();
  if (!current(account)) co_return;
  const WebDavConnectionList local = value();
  // An edit made while the answer was on its way is newer than either list.
  const bool editedMeanwhile = edits_ != editsBefore;
  if (!server.empty() && !editedMeanwhile) {
    co_await persist(account, server);
    if (token.gone()) co_return;
    publishFor(account, std::move(server));
  } else if (local.empty()) {
    co_await persist(account, local);
    if (token.gone()) co_return;
  } else {
    // An empty answer never clears the list here: a service (or anything
    // between) answering nothing would otherwise wipe every device's
    // connections. The list goes back to the service instead.
    pushDetached(account, local);
  }
  co_await settings_.setFor(settings::kWebDavSyncedOnce, account.clientId, true);
}

QCoro::Task<void> WebDavClientController::add(WebDavConnection connection) {
  return edit(&appended, std::move(connection));
}

QCoro::Task<void> WebDavClientController::update(WebDavConnection connection) {
  return edit(&replaced, std::move(connection));
}

QCoro::Task<void> WebDavClientController::remove(std::string id) {
  WebDavConnection subject;
  subject.id = std::move(id);
  return edit(&without, std::move(subject));
}

QCoro::Task<void> WebDavClientController::edit(Change change, WebDavConnection subject) {
  ++edits_;
  auto op = [this, token = life_.token(), account = account_, change, subject = std::move(subject)] {
    return applyEdit(token, account, change, subject);
  };
  return run(std::move(op));
}

QCoro::Task<void> WebDavClientController::applyEdit(LifeToken token, Account account, Change change,
                                                    WebDavConnection subject) {
  // An edit that waited behind a switch to another account is dropped: the
  // list it was made on is no longer the one held.
  if (token.gone() || !current(account)) co_return;
  WebDavConnectionList next = change(value(), subject);
  co_await persist(account, next);
  if (token.gone()) co_return;
  publishFor(account, next);
  pushDetached(account, next);
}

// Passwords first, then the list, then the entries of connections no longer
// in it: a failure part-way leaves every listed connection its password.
QCoro::Task<void> WebDavClientController::persist(Account account, WebDavConnectionList list) {
  const LifeToken token = life_.token();
  SecureStore& secure = settings_.secure();
  std::set<std::string> kept;
  for (const WebDavConnection& c : list) {
    if (c.id.empty()) continue;
    kept.insert(c.id);
    if (c.password.empty()) {
      co_await secure.remove(passwordKey(account.listKey, c.id));
    } else {
      co_await secure.write(passwordKey(account.listKey, c.id), c.password);
    }
    if (token.gone()) co_return;
  }
  const WebDavConnectionList before = decodeStored(settings_.getFor(settings::kWebDavConnections, account.clientId));
  co_await settings_.setFor(settings::kWebDavConnections, account.clientId, encodeStored(list));
  if (token.gone()) co_return;
  for (const WebDavConnection& old : before) {
    if (old.id.empty() || kept.count(old.id) != 0) continue;
    co_await secure.remove(passwordKey(account.listKey, old.id));
    if (token.gone()) co_return;
  }
}

void WebDavClientController::publishFor(const Account& account, WebDavConnectionList list) {
  if (current(account)) publish(std::move(list));
}

void WebDavClientController::pushDetached(const Account& account, const WebDavConnectionList& list) {
  runDetached(push(account.clientId, list), "webdav connections: push", errors_);
}

QCoro::Task<void> WebDavClientController::push(std::string clientId, WebDavConnectionList list) {
  const LifeToken token = life_.token();
  std::vector<BillingApiService::Json> body;
  for (const WebDavConnection& c : list) body.push_back(c.toExchange());
  ++pushes_;
  try {
    co_await api_.putWebDavConnections(QString::fromStdString(clientId), std::move(body));
  } catch (const std::exception&) {
    // Pushes fail silently; the next edit or start sends the list again.
  }
  if (token.alive()) --pushes_;
}

}  // namespace ql
