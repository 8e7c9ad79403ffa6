#pragma once

#include "app/core/applock/pin_record.h"
#include "app/core/applock/system_authenticator.h"
#include "app/core/state/monotonic_clock.h"
#include "app/core/state/observable.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ql {

class ErrorNotes;
class PrefsStore;
class SecureStore;

// What the screens see of the app lock.
struct AppLockState {
  // `load` has finished, successfully or not.
  bool loaded = false;
  // The last `load` failed: the application stays blocked until one succeeds.
  bool loadFailed = false;
  // The lock screen is required (while a PIN exists).
  bool locked = false;
  bool hasPin = false;
  bool biometricsEnabled = false;
  std::int64_t timeoutMinutes = 0;

  // The application's screens must not be shown.
  bool blocksApp() const { return loadFailed || (loaded && hasPin && locked); }
  bool operator==(const AppLockState&) const = default;
};

// The app lock: a PIN on this device in front of the application's screens
// (nothing is encrypted or stopped by it: the tunnel, the file servers and
// the tray keep running), optionally opened by the system authenticator.
// The one owner of the lock: it loads and stores the PIN record, decides
// when the application is locked, checks PINs and tells its listeners after
// each change. One per run; start-up awaits `load` before the first frame.
//
// Stored: the PIN record in secure storage ("quilcon.app_lock.pin_record.v1",
// see pin_record.h; the older salt and hash keys are moved into it once),
// the idle timeout and the biometrics switch in the preferences.
//
// Beyond the plain record of older versions, which still unlocks: new
// records are PBKDF2 (hashed off the event loop), hashes are compared in
// constant time, and wrong PINs back off: after `freeAttempts` wrong
// entries in a row each further entry waits `firstBackoffMs`, doubling up
// to `maxBackoffMs`, during which no entry is checked (`pinRetryWaitMs`).
// An older record is rewritten as PBKDF2 when its PIN first unlocks. Idle
// time is measured on the monotonic clock.
class AppLockController {
 public:
  struct Options {
    std::int64_t pinIterations = kPinIterations;
    int freeAttempts = 5;
    qint64 firstBackoffMs = 30'000;
    qint64 maxBackoffMs = 15 * 60'000;
    // Where the lock notes what it could not use of its stored data.
    ErrorNotes* notes = nullptr;
  };
  using Listener = std::function<void(const AppLockState&)>;

  AppLockController(PrefsStore& prefs, SecureStore& secure, SystemAuthenticator& authenticator,
                    const MonotonicClock& clock);
  AppLockController(PrefsStore& prefs, SecureStore& secure, SystemAuthenticator& authenticator,
                    const MonotonicClock& clock, Options options);
  ~AppLockController();
  AppLockController(const AppLockController&) = delete;
  AppLockController& operator=(const AppLockController&) = delete;

  const AppLockState& state() const { return state_.get(); }
  bool hasPin() const { return record_.has_value(); }
  bool blocksApp() const { return state().blocksApp(); }
  // Told synchronously after each change (load, lock, unlock, PIN, timeout,
  // biometrics switch).
  [[nodiscard]] Subscription watch(Listener listener) const;

  // Reads the stored state; never fails: any error (storage, a record that
  // is not JSON or malformed) ends the load closed (`loadFailed`, locked).
  // With a PIN the application starts locked.
  QCoro::Task<void> load();

  void noteActivity();
  // Locks once the idle timeout has passed since the last activity (whole
  // minutes); nothing without a PIN, while locked or with no timeout.
  void checkInactivity();
  // Locks when loaded and a PIN exists.
  void lock();

  // Unlocks when `entered` (trimmed) is the PIN. False for a wrong PIN and,
  // without checking, while a back-off runs.
  QCoro::Task<bool> unlockWithPin(QString entered);
  // Compares only (counted like an unlock attempt, and refused while a
  // back-off runs).
  QCoro::Task<bool> pinMatches(QString entered);
  // How long PIN entries are still refused after repeated wrong ones; 0
  // when an entry is checked.
  qint64 pinRetryWaitMs() const;

  // Sets a new PIN (trimmed; an empty one does nothing) and unlocks. The
  // record is written first: a failed write throws and the previous PIN
  // stays in force.
  QCoro::Task<void> setPin(QString pin);
  // Removes the PIN when `current` matches: deletes the record (and the older
  // keys), switches biometrics off, opens. False, and nothing changed, for
  // a wrong entry. A failed deletion throws with the PIN still in force.
  QCoro::Task<bool> removePin(QString current);
  // Stores the idle timeout, held to 0..1440 minutes.
  QCoro::Task<void> setTimeout(std::int64_t minutes);
  // Stores the switch; it can only be on while a PIN exists.
  QCoro::Task<void> setBiometrics(bool enabled);

  // Whether the system authenticator can confirm the user; false on any error.
  QCoro::Task<bool> biometricsAvailable();
  // Unlocks when the system authenticator confirms the user. False without
  // asking unless locked with a PIN and the switch on; false when refused
  // or failed.
  QCoro::Task<bool> unlockWithBiometrics(QString reason);

 private:
  enum class PinCheck { match, wrong, refused };
  QCoro::Task<PinCheck> checkPin(QString entered);
  QCoro::Task<void> loadStored();
  QCoro::Task<void> upgradeRecord(std::string pin);
  void unlock();
  void tell();
  void note(const std::string& text, const std::string& where);

  PrefsStore& prefs_;
  SecureStore& secure_;
  SystemAuthenticator& authenticator_;
  const MonotonicClock& clock_;
  Options options_;

  std::optional<PinRecord> record_;
  AppLockState current_;
  Observable<AppLockState> state_;
  qint64 lastActivityMs_;
  int wrongInARow_ = 0;
  qint64 refuseUntilMs_ = 0;
};

}  // namespace ql
