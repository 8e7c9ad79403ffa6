#include "app/core/applock/app_lock_controller.h"

#include "app/core/applock/pin_record.h"
#include "app/core/storage/storage_error.h"
#include "tests/app/core/applock/app_lock_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql {
namespace {

using settings::kAppLockBiometrics;
using settings::kAppLockPinHash;
using settings::kAppLockPinRecord;
using settings::kAppLockPinSalt;
using settings::kAppLockTimeoutMinutes;
using test::AppLockTest;
using test::kSalt;
using test::kSha256Of1234;
using test::wait;

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;

// What a load makes of the stored record: a good one locks, anything
// malformed fails closed (locked, with the failure view), nothing opens.
TEST_F(AppLockTest, LoadsTheStoredRecordOrFailsClosed) {
  struct Case {
    const char* name;
    std::string record;  // empty: none stored
    bool failed;
    bool hasPin;
  };
  const std::string upper = std::string(R"({"salt":")") + kSalt + R"(","hash":")" +
                            QString::fromLatin1(kSha256Of1234).toUpper().toStdString() + R"("})";
  const std::string shortSalt =
      std::string(R"({"salt":")") + std::string(kSalt).substr(1) + R"(","hash":")" + kSha256Of1234 + R"("})";
  const std::string withKdf = [](const char* kdf, const char* iter) {
    return std::string(R"({"salt":")") + kSalt + R"(","hash":")" + kSha256Of1234 + R"(","kdf":)" + kdf + R"(,"iter":)" +
           iter + "}";
  }("\"pbkdf2-sha256\"", "1000");
  const std::vector<Case> cases = {
      {"nothing stored", "", false, false},
      {"older SHA-256 record", test::sha256Record(), false, true},
      {"PBKDF2 record", test::pbkdf2Record(), false, true},
      {"upper-case hex", upper, true, false},
      {"31-character salt", shortSalt, true, false},
      {"hash missing", std::string(R"({"salt":")") + kSalt + R"("})", true, false},
      {"salt missing", std::string(R"({"hash":")") + kSha256Of1234 + R"("})", true, false},
      {"not JSON", "{salt", true, false},
      {"not an object", "[1,2]", true, false},
      {"salt not a text", std::string(R"({"salt":17,"hash":")") + kSha256Of1234 + R"("})", true, false},
      {"unknown kdf",
       std::string(R"({"salt":")") + kSalt + R"(","hash":")" + kSha256Of1234 + R"(","kdf":"argon2id","iter":3})", true,
       false},
      {"rounds out of range",
       std::string(R"({"salt":")") + kSalt + R"(","hash":")" + kSha256Of1234 + R"(","kdf":"pbkdf2-sha256","iter":0})",
       true, false},
      {"rounds not a number",
       std::string(R"({"salt":")") + kSalt + R"(","hash":")" + kSha256Of1234 + R"(","kdf":"pbkdf2-sha256","iter":"9"})",
       true, false},
      {"well-formed kdf record", withKdf, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    wait(secure.remove(std::string(kAppLockPinRecord.key)));
    if (!c.record.empty()) store(kAppLockPinRecord, c.record);
    load();
    const AppLockState& s = controller().state();
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(s.loadFailed, c.failed);
    EXPECT_EQ(s.hasPin, c.hasPin);
    // A PIN or a failure: locked from the start.
    EXPECT_EQ(s.locked, c.failed || c.hasPin);
    EXPECT_EQ(s.blocksApp(), c.failed || c.hasPin);
  }
}

TEST_F(AppLockTest, AStorageErrorFailsTheLoadClosedAndARetryRecovers) {
  store(kAppLockPinRecord, test::pbkdf2Record());
  secure.setFailing(true);
  std::vector<AppLockState> told;
  auto sub = controller().watch([&](const AppLockState& s) { told.push_back(s); });
  load();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].loaded && told[0].loadFailed && told[0].locked && told[0].blocksApp());
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_NE(notes.notes[0].first.find("AppLockController.load"), std::string::npos);

  secure.setFailing(false);
  load();
  EXPECT_FALSE(controller().state().loadFailed);
  EXPECT_TRUE(controller().state().locked);
  EXPECT_TRUE(wait(controller().unlockWithPin("1234")));
  EXPECT_FALSE(controller().blocksApp());
}

TEST_F(AppLockTest, ReadsTheTimeoutAndTheSwitchFromThePreferences) {
  load();
  EXPECT_EQ(controller().state().timeoutMinutes, 0);
  EXPECT_FALSE(controller().state().biometricsEnabled);
  seed(std::string(kAppLockTimeoutMinutes.key), std::int64_t{15});
  seed(std::string(kAppLockBiometrics.key), true);
  restart();
  load();
  EXPECT_EQ(controller().state().timeoutMinutes, 15);
  EXPECT_TRUE(controller().state().biometricsEnabled);
}

// The older layout kept salt and hash apart: the first load moves them into
// the record (the same bytes), deletes them and starts locked; the old PIN
// keeps working.
TEST_F(AppLockTest, MovesTheOlderLayoutIntoTheRecord) {
  store(kAppLockPinSalt, kSalt);
  store(kAppLockPinHash, kSha256Of1234);
  store(kAppLockPinRecord, "");  // an empty record counts as none
  load();
  EXPECT_EQ(stored(kAppLockPinRecord), test::sha256Record());
  EXPECT_EQ(stored(kAppLockPinSalt), "<absent>");
  EXPECT_EQ(stored(kAppLockPinHash), "<absent>");
  EXPECT_TRUE(controller().state().locked);
  EXPECT_FALSE(wait(controller().unlockWithPin("12345")));
  EXPECT_TRUE(wait(controller().unlockWithPin("1234")));

  restart();
  load();
  EXPECT_TRUE(controller().state().locked);
  EXPECT_TRUE(wait(controller().unlockWithPin("1234")));
}

// What of the older layout is left alone: a salt without a hash is no PIN;
// values no PIN could ever match are not moved (the application would be
// locked for good), so it opens and says why in the error log.
TEST_F(AppLockTest, LeavesUnusableOlderKeysAloneAndOpens) {
  struct Case {
    const char* name;
    std::optional<std::string> salt, hash;
    bool noted;
  };
  const std::vector<Case> cases = {
      {"salt only", std::string(kSalt), std::nullopt, false},
      {"empty hash", std::string(kSalt), std::string(), false},
      {"upper-case hash", std::string(kSalt), QString::fromLatin1(kSha256Of1234).toUpper().toStdString(), true},
      {"short salt", std::string("abc"), std::string(kSha256Of1234), true},
      {"hash without salt", std::nullopt, std::string(kSha256Of1234), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    wait(secure.remove(std::string(kAppLockPinSalt.key)));
    wait(secure.remove(std::string(kAppLockPinHash.key)));
    notes.notes.clear();
    if (c.salt) store(kAppLockPinSalt, *c.salt);
    if (c.hash) store(kAppLockPinHash, *c.hash);
    load();
    EXPECT_FALSE(controller().state().loadFailed);
    EXPECT_FALSE(controller().hasPin());
    EXPECT_FALSE(controller().blocksApp());
    EXPECT_EQ(stored(kAppLockPinRecord), "<absent>");
    EXPECT_EQ(stored(kAppLockPinSalt), c.salt.value_or("<absent>"));
    EXPECT_EQ(stored(kAppLockPinHash), c.hash.value_or("<absent>"));
    EXPECT_EQ(notes.notes.size(), c.noted ? 1u : 0u);
  }
}

// New records are PBKDF2 with their rounds stored beside them, under a fresh
// salt each time; the PIN is trimmed for setting, unlocking and removing.
TEST_F(AppLockTest, SetsTrimmedPinsAsPbkdf2Records) {
  load();
  wait(controller().setPin("  4321 \t"));
  const PinRecord first = parsePinRecord(stored(kAppLockPinRecord));
  EXPECT_EQ(first.kdf, PinKdf::pbkdf2Sha256);
  EXPECT_EQ(first.iterations, 1000);
  EXPECT_EQ(stored(kAppLockPinRecord).rfind(R"({"salt":")", 0), 0u);
  EXPECT_TRUE(controller().hasPin());
  EXPECT_FALSE(controller().state().locked);

  controller().lock();
  EXPECT_TRUE(controller().blocksApp());
  EXPECT_FALSE(wait(controller().unlockWithPin("432")));
  EXPECT_TRUE(wait(controller().unlockWithPin("4321")));
  controller().lock();
  EXPECT_TRUE(wait(controller().unlockWithPin(" 4321 ")));

  wait(controller().setPin("4321"));
  EXPECT_NE(parsePinRecord(stored(kAppLockPinRecord)).salt, first.salt);

  // A PIN of spaces only is no PIN: nothing changes, nobody is told.
  int told = 0;
  auto sub = controller().watch([&](const AppLockState&) { ++told; });
  const std::string before = stored(kAppLockPinRecord);
  wait(controller().setPin("   "));
  EXPECT_EQ(stored(kAppLockPinRecord), before);
  EXPECT_EQ(told, 0);
}

TEST_F(AppLockTest, AFailedPinWriteKeepsThePreviousPin) {
  load();
  wait(controller().setPin("1111"));
  secure.setFailing(true);
  EXPECT_THROW(wait(controller().setPin("2222")), StorageError);
  secure.setFailing(false);
  controller().lock();
  EXPECT_FALSE(wait(controller().unlockWithPin("2222")));
  EXPECT_TRUE(wait(controller().unlockWithPin("1111")));
}

// An older SHA-256 record still unlocks, and is rewritten as PBKDF2 once its
// PIN is known; the PIN then keeps working across a restart.
TEST_F(AppLockTest, UpgradesAnOlderRecordWhenItsPinUnlocks) {
  store(kAppLockPinRecord, test::sha256Record());
  load();
  EXPECT_FALSE(wait(controller().unlockWithPin("0000")));
  EXPECT_EQ(stored(kAppLockPinRecord), test::sha256Record());
  EXPECT_TRUE(wait(controller().unlockWithPin("1234")));
  EXPECT_EQ(parsePinRecord(stored(kAppLockPinRecord)).kdf, PinKdf::pbkdf2Sha256);

  restart();
  load();
  EXPECT_TRUE(wait(controller().unlockWithPin("1234")));
}

TEST_F(AppLockTest, AFailedUpgradeStillUnlocks) {
  store(kAppLockPinRecord, test::sha256Record());
  load();
  // Reads succeed (the record is in memory); the rewrite fails.
  secure.setFailing(true);
  EXPECT_TRUE(wait(controller().unlockWithPin("1234")));
  EXPECT_FALSE(controller().blocksApp());
  EXPECT_EQ(stored(kAppLockPinRecord), test::sha256Record());
  EXPECT_EQ(notes.notes.size(), 1u);
}

// After five wrong entries in a row each further entry waits, 30 s and then
// twice as long each time; while it waits, even the right PIN is refused
// unchecked. A right PIN ends the back-off.
TEST_F(AppLockTest, BacksOffAfterRepeatedWrongPins) {
  store(kAppLockPinRecord, test::pbkdf2Record());
  load();
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(wait(controller().unlockWithPin("0000")));
    EXPECT_EQ(controller().pinRetryWaitMs(), 0) << "after wrong entry " << i + 1;
  }
  EXPECT_FALSE(wait(controller().unlockWithPin("0000")));
  EXPECT_EQ(controller().pinRetryWaitMs(), 30 * kSecond);

  clock.advance(29 * kSecond);
  EXPECT_FALSE(wait(controller().unlockWithPin("1234")));
  EXPECT_TRUE(controller().state().locked);
  EXPECT_EQ(controller().pinRetryWaitMs(), 1 * kSecond);

  clock.advance(1 * kSecond);
  EXPECT_FALSE(wait(controller().unlockWithPin("0000")));
  EXPECT_EQ(controller().pinRetryWaitMs(), 60 * kSecond);
  clock.advance(60 * kSecond);
  EXPECT_FALSE(wait(controller().unlockWithPin("0000")));
  EXPECT_EQ(controller().pinRetryWaitMs(), 120 * kSecond);

  // The wait never grows past a quarter of an hour.
  for (int i = 0; i < 10; ++i) {
    clock.advance(controller().pinRetryWaitMs());
    EXPECT_FALSE(wait(controller().unlockWithPin("0000")));
  }
  EXPECT_EQ(controller().pinRetryWaitMs(), 15 * kMinute);

  clock.advance(15 * kMinute);
  EXPECT_TRUE(wait(controller().unlockWithPin("1234")));
  controller().lock();
  EXPECT_FALSE(wait(controller().unlockWithPin("0000")));
  EXPECT_EQ(controller().pinRetryWaitMs(), 0);
}

// The idle timeout counts whole minutes since the last activity on the
// monotonic clock: 4:59 of a 5-minute timeout does not lock, 5:00 does.
TEST_F(AppLockTest, LocksAfterTheIdleTimeout) {
  load();
  wait(controller().setPin("1234"));
  wait(controller().setTimeout(5));
  clock.advance(4 * kMinute + 59 * kSecond);
  controller().checkInactivity();
  EXPECT_FALSE(controller().state().locked);
  clock.advance(1 * kSecond);
  controller().checkInactivity();
  EXPECT_TRUE(controller().state().locked);

  // Activity starts the count again; an unlock counts as activity.
  EXPECT_TRUE(wait(controller().unlockWithPin("1234")));
  clock.advance(4 * kMinute);
  controller().noteActivity();
  clock.advance(4 * kMinute);
  controller().checkInactivity();
  EXPECT_FALSE(controller().state().locked);
  clock.advance(1 * kMinute);
  controller().checkInactivity();
  EXPECT_TRUE(controller().state().locked);
}

TEST_F(AppLockTest, NeverLocksForIdlenessWithoutTimeoutOrPin) {
  load();
  wait(controller().setTimeout(1));
  clock.advance(10 * kMinute);
  controller().checkInactivity();
  EXPECT_FALSE(controller().state().locked);  // no PIN

  wait(controller().setPin("1234"));
  wait(controller().setTimeout(0));
  clock.advance(24 * 60 * kMinute);
  controller().checkInactivity();
  EXPECT_FALSE(controller().state().locked);
  controller().lock();  // minimising still locks
  EXPECT_TRUE(controller().state().locked);
}

TEST_F(AppLockTest, LockNeedsALoadAndAPin) {
  store(kAppLockPinRecord, test::pbkdf2Record());
  int told = 0;
  auto sub = controller().watch([&](const AppLockState&) { ++told; });
  controller().lock();
  EXPECT_FALSE(controller().state().locked);
  EXPECT_EQ(told, 0);
  load();
  EXPECT_TRUE(wait(controller().unlockWithPin("1234")));
  told = 0;
  controller().lock();
  controller().lock();
  EXPECT_EQ(told, 1);

  wait(secure.remove(std::string(kAppLockPinRecord.key)));
  restart();
  load();  // no PIN
  controller().lock();
  EXPECT_FALSE(controller().state().locked);
}

TEST_F(AppLockTest, HoldsTheTimeoutToADay) {
  load();
  for (auto [asked, kept] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-5, 0}, {5000, 1440}, {15, 15}}) {
    wait(controller().setTimeout(asked));
    EXPECT_EQ(controller().state().timeoutMinutes, kept);
    EXPECT_EQ(prefs->getInt(kAppLockTimeoutMinutes.key), kept);
  }
}

TEST_F(AppLockTest, BiometricsCanOnlyBeOnWithAPin) {
  load();
  wait(controller().setBiometrics(true));
  EXPECT_FALSE(controller().state().biometricsEnabled);
  EXPECT_EQ(prefs->getBool(kAppLockBiometrics.key), false);
  wait(controller().setPin("1234"));
  wait(controller().setBiometrics(true));
  EXPECT_TRUE(controller().state().biometricsEnabled);
  EXPECT_EQ(prefs->getBool(kAppLockBiometrics.key), true);
}

TEST_F(AppLockTest, RemovesThePinOnlyForTheRightEntry) {
  store(kAppLockPinSalt, "stale");
  load();
  wait(controller().setPin("1234"));
  wait(controller().setBiometrics(true));
  wait(controller().setTimeout(15));
  const std::string record = stored(kAppLockPinRecord);

  for (const char* wrong : {"", "12", "12345"}) {
    EXPECT_FALSE(wait(controller().removePin(wrong)));
  }
  EXPECT_EQ(stored(kAppLockPinRecord), record);
  EXPECT_TRUE(controller().hasPin());
  EXPECT_TRUE(controller().state().biometricsEnabled);

  EXPECT_TRUE(wait(controller().removePin(" 1234 ")));
  EXPECT_FALSE(controller().hasPin());
  EXPECT_FALSE(controller().blocksApp());
  EXPECT_EQ(stored(kAppLockPinRecord), "<absent>");
  EXPECT_EQ(stored(kAppLockPinSalt), "<absent>");
  EXPECT_FALSE(controller().state().biometricsEnabled);
  EXPECT_EQ(prefs->getBool(kAppLockBiometrics.key), false);
  // The timeout stays for the next PIN.
  EXPECT_EQ(controller().state().timeoutMinutes, 15);
}

TEST_F(AppLockTest, AFailedRemovalKeepsThePin) {
  load();
  wait(controller().setPin("1234"));
  secure.setFailing(true);
  EXPECT_THROW(wait(controller().removePin("1234")), StorageError);
  EXPECT_TRUE(controller().hasPin());
}

TEST_F(AppLockTest, ASetPinClearsAFailedLoad) {
  store(kAppLockPinRecord, "{broken");
  load();
  ASSERT_TRUE(controller().state().loadFailed);
  wait(controller().setPin("1234"));
  EXPECT_FALSE(controller().state().loadFailed);
  EXPECT_FALSE(controller().blocksApp());
}

// The four questions: supported, then biometrics checkable, else any kind
// enrolled; any failure is a no.
TEST_F(AppLockTest, AsksTheAuthenticatorWhetherItCanConfirmTheUser) {
  struct Case {
    const char* name;
    bool supported, canCheck;
    std::vector<BiometricKind> enrolled;
    bool failing, available;
  };
  const std::vector<Case> cases = {
      {"unsupported", false, true, {BiometricKind::face}, false, false},
      {"checks biometrics", true, true, {}, false, true},
      {"enrolled only", true, false, {BiometricKind::fingerprint}, false, true},
      {"nothing enrolled", true, false, {}, false, false},
      {"failing", true, true, {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    authenticator.supported = c.supported;
    authenticator.canCheck = c.canCheck;
    authenticator.enrolled = c.enrolled;
    authenticator.failing = c.failing;
    EXPECT_EQ(wait(controller().biometricsAvailable()), c.available);
  }
}

TEST_F(AppLockTest, UnlocksWithTheSystemAuthenticatorOnlyWhenAllowed) {
  store(kAppLockPinRecord, test::pbkdf2Record());
  load();
  // Switch off: no prompt.
  EXPECT_FALSE(wait(controller().unlockWithBiometrics("why")));
  EXPECT_TRUE(authenticator.prompts().empty());

  wait(controller().setBiometrics(true));
  authenticator.confirms = false;
  EXPECT_FALSE(wait(controller().unlockWithBiometrics("why")));
  EXPECT_TRUE(controller().state().locked);
  authenticator.failing = true;
  EXPECT_FALSE(wait(controller().unlockWithBiometrics("why")));
  authenticator.failing = false;
  authenticator.confirms = true;
  EXPECT_TRUE(wait(controller().unlockWithBiometrics("Unlock with Windows Hello")));
  EXPECT_FALSE(controller().state().locked);
  ASSERT_EQ(authenticator.prompts().size(), 3u);
  const auto& prompt = authenticator.prompts().back();
  EXPECT_EQ(prompt.reason, "Unlock with Windows Hello");
  EXPECT_FALSE(prompt.options.useErrorDialogs);
  EXPECT_TRUE(prompt.options.stickyAuth);
  EXPECT_TRUE(prompt.options.sensitiveTransaction);
  EXPECT_FALSE(prompt.options.biometricOnly);

  // Not locked: false without a prompt.
  EXPECT_FALSE(wait(controller().unlockWithBiometrics("why")));
  EXPECT_EQ(authenticator.prompts().size(), 3u);
}

}  // namespace
}  // namespace ql
