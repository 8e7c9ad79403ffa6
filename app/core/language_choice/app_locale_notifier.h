#pragma once

#include "app/core/state/lifetime.h"
#include "app/core/state/notifier.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>

namespace ql {

class BillingApiService;
class SettingsStore;

// The user's language choice (`appLocaleProvider`): a canonical language code,
// or nothing for following the system. Stored under "quilvpn.app.locale.v1"
// and kept in step with the account service's "ui_locale": a choice the user
// makes is sent to the service; the service's value is taken over whenever
// the active account's record arrives, unless the user chose during this run.
//
// The value is any well-formed language code the user or the service gave;
// what the screens show is AppLocales::inForce of it, always one of the
// catalogue's languages.
class AppLocaleNotifier : public Notifier<std::optional<std::string>> {
 public:
  using Value = std::optional<std::string>;

  // The value is built on first use from the stored choice; a stored text
  // that is not a language code reads as nothing.
  AppLocaleNotifier(SettingsStore& settings, BillingApiService& accountService);

  // Whether `set` was called during the life of this notifier (this run).
  bool userChose() const { return userChose_; }

  // The user's choice from the language picker (nothing: follow the system).
  // Stores the canonical code, publishes it, then sends it to the account
  // service without waiting (nothing goes as the empty text); the service's
  // failures are ignored. A failed store write fails `set` and publishes and
  // sends nothing. Throws std::invalid_argument for a text that is not a
  // language code.
  QCoro::Task<void> set(Value language);

  // The active account's "ui_locale" (nothing when the service has no record
  // for the slot). Unless the user chose during this run, stores and
  // publishes it when it differs from the current value; nothing, the empty
  // text and a text that is not a language code mean following the system.
  QCoro::Task<void> adoptFromServer(std::optional<std::string> uiLocale);

  // Pushes to the account service that have not finished yet.
  int pushesInFlight() const { return inFlight_; }

 private:
  QCoro::Task<void> store(Value code);
  QCoro::Task<void> adoptStep(const std::optional<std::string>* incoming);

  SettingsStore& settings_;
  BillingApiService& accountService_;
  bool userChose_ = false;
  int inFlight_ = 0;
  Lifetime life_;
};

}  // namespace ql
