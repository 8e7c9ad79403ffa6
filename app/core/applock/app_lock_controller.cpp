/*
 * Runs the application's lock: it restores the PIN record and settings, decides when the lock
 * closes and checks what is entered to open it. The methods work on two private members, the PIN
 * record and a working copy of the state; `tell` publishes that copy, and `state()` and the
 * listeners see nothing of a change before then. PIN entries for unlocking, comparing and removing
 * all go through `checkPin`, which also keeps the count of wrong entries and the back-off. The
 * system authenticator is a second way in that does not use the PIN hash. Storage and hashing are
 * awaited, so other calls can run between the steps of one method.
 */
#include "app/core/applock/app_lock_controller.h"

#include "app/core/settings/setting_list.h"
#include "app/core/state/error_notes.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/secure_store.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace ql {
namespace {

// The longest idle timeout `setTimeout` accepts: 1440 minutes, which is 24 hours.
constexpr std::int64_t kMaxTimeoutMinutes = 1440;
constexpr qint64 kMinuteMs = 60'000;

std::string key(const SecretSetting& secret) { return std::string(secret.key); }

// The hashing runs on the thread pool: a PBKDF2 record takes a noticeable
// fraction of a second. Pool threads live on after the job, so OpenSSL's
// per-thread state is freed at its end rather than left to OpenSSL's own
// clean-up at exit, which would race a pool thread still running. (Closures
// that own their captures are built here, outside the coroutines.)
QFuture<bool> matchesOffLoop(PinRecord record, std::string pin) {
  return QtConcurrent::run([record = std::move(record), pin = std::move(pin)] {
    // The result is held in a local so that OpenSSL's per-thread state is freed after its last use
    // in the job.
    const bool matches = pinRecordMatches(record, pin);
    OPENSSL_thread_stop();
    return matches;
  });
}

QFuture<PinRecord> makeRecordOffLoop(std::string pin, std::int64_t iterations) {
  return QtConcurrent::run([pin = std::move(pin), iterations] {
    PinRecord record = makePinRecord(pin, iterations);
    OPENSSL_thread_stop();
    return record;
  });
}

}  // namespace

AppLockController::AppLockController(PrefsStore& prefs, SecureStore& secure, SystemAuthenticator& authenticator,
                                     const MonotonicClock& clock)
    : AppLockController(prefs, secure, authenticator, clock, Options{}) {}

// The stores, the authenticator and the clock are kept as references, so they must outlive the
// controller and any of its coroutines still waiting. Idle time counts from construction until a
// load or an activity restarts it.
AppLockController::AppLockController(PrefsStore& prefs, SecureStore& secure, SystemAuthenticator& authenticator,
                                     const MonotonicClock& clock, Options options)
    : prefs_(prefs),
      secure_(secure),
      authenticator_(authenticator),
      clock_(clock),
      options_(options),
      lastActivityMs_(clock.elapsedMs()) {}

AppLockController::~AppLockController() = default;

// Adapts the observable's (previous, current) callback to a listener that takes just the current
// state.
Subscription AppLockController::watch(Listener listener) const {
  return state_.subscribe(
      [listener = std::move(listener)](const AppLockState&, const AppLockState& now) { listener(now); });
}

// `hasPin` is derived from the record here and set nowhere else, so a method that changes
// `record_` must end in `tell` for the screens to see it.
void AppLockController::tell() {
  current_.hasPin = record_.has_value();
  state_.set(current_);
}

// Without a notes sink in the options the text is dropped.
void AppLockController::note(const std::string& text, const std::string& where) {
  if (options_.notes != nullptr) options_.notes->note(text, where);
}

// `loaded` and `loadFailed` are cleared in the working copy alone; listeners keep the previous
// state until the `tell` at the end, so they are not shown a half-finished load.
QCoro::Task<void> AppLockController::load() {
  current_.loaded = false;
  current_.loadFailed = false;
  bool failed = false;
  try {
    co_await loadStored();
  } catch (const std::exception& e) {
    failed = true;
    note(std::string("Замок приложения не загрузился: ") + e.what(), "AppLockController.load");
  }
  if (failed) {
    // Fails closed: `loadFailed` blocks the application by itself, even when no record could be
    // read and `hasPin` is therefore false.
    current_.loadFailed = true;
    current_.locked = true;
  } else {
    current_.locked = record_.has_value();
    // Time spent before or during the load must not count as idle time.
    lastActivityMs_ = clock_.elapsedMs();
  }
  current_.loaded = true;
  tell();
}

QCoro::Task<void> AppLockController::loadStored() {
  const std::optional<std::string> stored = co_await secure_.read(key(settings::kAppLockPinRecord));
  if (stored && !stored->empty()) {
    // Cleared before parsing because `parsePinRecord` throws on a damaged text. A record from an
    // earlier load would otherwise stay in memory beside the failed one.
    record_.reset();
    record_ = parsePinRecord(*stored);
  } else {
    // The older salt and hash are looked at when the record is missing or empty, so an existing
    // record takes precedence over leftovers of an interrupted move.
    const std::optional<std::string> salt = co_await secure_.read(key(settings::kAppLockPinSalt));
    const std::optional<std::string> hash = co_await secure_.read(key(settings::kAppLockPinHash));
    const bool olderPin = salt.has_value() && hash.has_value() && !hash->empty();
    if (olderPin && isPinSalt(*salt) && isPinHash(*hash)) {
      PinRecord moved{*salt, *hash, PinKdf::sha256, 0};
      // The new record is written before the older keys are deleted. If a step fails in between,
      // the PIN still exists in at least one form, and the next load finds it.
      co_await secure_.write(key(settings::kAppLockPinRecord), pinRecordJson(moved));
      co_await secure_.remove(key(settings::kAppLockPinSalt));
      co_await secure_.remove(key(settings::kAppLockPinHash));
      record_ = std::move(moved);
    } else {
      // An older PIN in a form no entry could ever match would lock the
      // application for good once moved into the record: it opens instead,
      // and the keys stay as they are.
      if (olderPin) {
        note("Старый пин-код замка повреждён и не перенесён; замок открыт", "AppLockController.load");
      }
      record_.reset();
    }
  }
  current_.timeoutMinutes = settings::kAppLockTimeoutMinutes.read(prefs_);
  current_.biometricsEnabled = settings::kAppLockBiometrics.read(prefs_);
}

void AppLockController::noteActivity() { lastActivityMs_ = clock_.elapsedMs(); }

void AppLockController::checkInactivity() {
  // A timeout of 0 switches idle locking off.
  if (!record_ || current_.locked || current_.timeoutMinutes <= 0) return;
  // The division drops the started minute. With a timeout of 5, an idle time of 299,999 ms gives 4
  // and stays open; 300,000 ms gives 5 and locks.
  const qint64 idleMinutes = (clock_.elapsedMs() - lastActivityMs_) / kMinuteMs;
  if (idleMinutes >= current_.timeoutMinutes) lock();
}

void AppLockController::lock() {
  // While a load runs, `loaded` is false and the call is ignored; the load sets `locked` itself
  // when it ends.
  if (!current_.loaded) return;
  if (record_ && !current_.locked) {
    current_.locked = true;
    tell();
  }
}

// Checks nothing itself: callers must have confirmed the PIN or the user first. Restarting the
// idle time keeps the next `checkInactivity` from locking again at once.
void AppLockController::unlock() {
  current_.locked = false;
  lastActivityMs_ = clock_.elapsedMs();
  tell();
}

// The deadline is a reading of the monotonic clock, so a change of the system time neither
// shortens nor extends the wait. A deadline already passed gives 0.
qint64 AppLockController::pinRetryWaitMs() const { return std::max<qint64>(0, refuseUntilMs_ - clock_.elapsedMs()); }

QCoro::Task<AppLockController::PinCheck> AppLockController::checkPin(QString entered) {
  if (!record_) co_return PinCheck::wrong;
  if (pinRetryWaitMs() > 0) co_return PinCheck::refused;
  // The check works on its own copy, because `record_` may be replaced or reset while the hashing
  // is awaited.
  const PinRecord record = *record_;
  QFuture<bool> matching = matchesOffLoop(record, normalizedPin(entered));
  const bool matches = co_await matching;
  if (matches) {
    wrongInARow_ = 0;
    refuseUntilMs_ = 0;
    co_return PinCheck::match;
  }
  ++wrongInARow_;
  // With the default options the fifth wrong entry in a row starts a wait of 30 s, the sixth 60 s,
  // then 120, 240 and 480 s; the tenth would give 960 s and is held to 900 s.
  if (wrongInARow_ >= options_.freeAttempts) {
    // Capping the shift at 20 keeps the product within 64 bits however long the row of wrong
    // entries gets: 30,000 ms shifted by 20 is about 31 billion.
    const int doublings = std::min(wrongInARow_ - options_.freeAttempts, 20);
    const qint64 wait = std::min(options_.maxBackoffMs, options_.firstBackoffMs << doublings);
    refuseUntilMs_ = clock_.elapsedMs() + wait;
  }
  co_return PinCheck::wrong;
}

QCoro::Task<bool> AppLockController::pinMatches(QString entered) {
  const PinCheck check = co_await checkPin(std::move(entered));
  co_return check == PinCheck::match;
}

QCoro::Task<bool> AppLockController::unlockWithPin(QString entered) {
  // Taken before `entered` is moved into `checkPin`, since the upgrade below needs the PIN's text.
  const std::string pin = normalizedPin(entered);
  const PinCheck check = co_await checkPin(std::move(entered));
  if (check != PinCheck::match) co_return false;
  // `upgradeRecord` catches storage and hashing errors, so a failed rewrite does not keep a
  // correct PIN from unlocking.
  if (record_ && record_->kdf == PinKdf::sha256) co_await upgradeRecord(pin);
  unlock();
  co_return true;
}

// Rewrites an older record as PBKDF2 while its PIN is known. Best effort:
// a failed write keeps the older record, which still unlocks.
QCoro::Task<void> AppLockController::upgradeRecord(std::string pin) {
  const std::optional<PinRecord> before = record_;
  try {
    QFuture<PinRecord> making = makeRecordOffLoop(pin, options_.pinIterations);
    const PinRecord upgraded = co_await making;
    co_await secure_.write(key(settings::kAppLockPinRecord), pinRecordJson(upgraded));
    if (record_ == before) record_ = upgraded;
  } catch (const std::exception& e) {
    note(std::string("Пин-код замка не пересохранён: ") + e.what(), "AppLockController.unlockWithPin");
  }
}

QCoro::Task<void> AppLockController::setPin(QString pin) {
  const std::string trimmed = normalizedPin(pin);
  if (trimmed.empty()) co_return;
  QFuture<PinRecord> making = makeRecordOffLoop(trimmed, options_.pinIterations);
  const PinRecord made = co_await making;
  co_await secure_.write(key(settings::kAppLockPinRecord), pinRecordJson(made));
  record_ = made;
  // The count and any running wait belonged to the previous PIN.
  wrongInARow_ = 0;
  refuseUntilMs_ = 0;
  // A new PIN also ends the block left by a failed load, since a readable record is now stored.
  current_.loadFailed = false;
  current_.locked = false;
  lastActivityMs_ = clock_.elapsedMs();
  tell();
}

QCoro::Task<bool> AppLockController::removePin(QString current) {
  const PinCheck check = co_await checkPin(std::move(current));
  if (check != PinCheck::match) co_return false;
  // All three keys have to go: `loadStored` falls back to the older pair when the record is
  // missing, so a pair left behind would bring the PIN back at the next load.
  co_await secure_.remove(key(settings::kAppLockPinRecord));
  co_await secure_.remove(key(settings::kAppLockPinSalt));
  co_await secure_.remove(key(settings::kAppLockPinHash));
  co_await setBiometrics(false);
  // The record is dropped from memory after every awaited deletion, so an exception on the way
  // leaves it in force.
  record_.reset();
  current_.locked = false;
  current_.loadFailed = false;
  tell();
  co_return true;
}

QCoro::Task<void> AppLockController::setTimeout(std::int64_t minutes) {
  // Values outside the range are moved to its ends: -5 becomes 0 (no idle lock), 2000 becomes
  // 1440.
  current_.timeoutMinutes = std::clamp<std::int64_t>(minutes, 0, kMaxTimeoutMinutes);
  co_await settings::kAppLockTimeoutMinutes.write(prefs_, current_.timeoutMinutes);
  tell();
}

QCoro::Task<void> AppLockController::setBiometrics(bool enabled) {
  // Asking for true without a PIN stores false.
  current_.biometricsEnabled = enabled && record_.has_value();
  co_await settings::kAppLockBiometrics.write(prefs_, current_.biometricsEnabled);
  tell();
}

QCoro::Task<bool> AppLockController::biometricsAvailable() {
  try {
    const bool supported = co_await authenticator_.isDeviceSupported();
    if (!supported) co_return false;
    const bool biometrics = co_await authenticator_.canCheckBiometrics();
    if (biometrics) co_return true;
    // The enrolled list is asked for when the direct check says no; one enrolled kind is then
    // enough for true.
    const std::vector<BiometricKind> enrolled = co_await authenticator_.enrolledBiometrics();
    co_return !enrolled.empty();
  } catch (const std::exception&) {
    co_return false;
  }
}

QCoro::Task<bool> AppLockController::unlockWithBiometrics(QString reason) {
  if (!record_ || !current_.locked || !current_.biometricsEnabled) co_return false;
  AuthenticationOptions options;
  options.useErrorDialogs = false;
  options.stickyAuth = true;
  options.sensitiveTransaction = true;
  options.biometricOnly = false;
  bool confirmed = false;
  try {
    confirmed = co_await authenticator_.authenticate(std::move(reason), options);
  } catch (const std::exception&) {
    // An error while asking counts as a refusal, and the lock stays closed.
    confirmed = false;
  }
  if (!confirmed) co_return false;
  // A confirmed user also ends a PIN back-off, so the next PIN entry is checked at once.
  wrongInARow_ = 0;
  refuseUntilMs_ = 0;
  unlock();
  co_return true;
}

}  // namespace ql
