#pragma once

#include "app/core/applock/app_lock_controller.h"
#include "app/core/settings/setting_list.h"
#include "app/core/state/clock.h"
#include "app/core/state/error_notes.h"
#include "tests/app/core/storage/storage_fixture.h"
#include "tests/fakes/fake_authenticator/fake_authenticator.h"

#include <memory>
#include <string>
#include <vector>

namespace ql::test {

// Known records: salt 00112233445566778899aabbccddeeff and the PIN "1234",
// as the older plain SHA-256 record and as a PBKDF2 record of 1000 rounds.
inline constexpr const char* kSalt = "00112233445566778899aabbccddeeff";
inline constexpr const char* kSha256Of1234 = "8ea092a8015b7f4e96d99819caed8bb5ddcd0f636cf2d11aff9a5a3c51cc2ff8";
inline constexpr const char* kPbkdf2Of1234 = "b8ad0f1dacec0beb4f418fadcb2ee5939ef45823391bb89692028dd1b67e9cef";

inline std::string sha256Record() {
  return std::string(R"({"salt":")") + kSalt + R"(","hash":")" + kSha256Of1234 + R"("})";
}
inline std::string pbkdf2Record() {
  return std::string(R"({"salt":")") + kSalt + R"(","hash":")" + kPbkdf2Of1234 +
         R"(","kdf":"pbkdf2-sha256","iter":1000})";
}

// The lock over a preferences file in a fresh folder, an in-memory secure
// store, a scripted authenticator and a hand-moved monotonic clock. New
// records get few rounds, so tests stay quick.
class AppLockTest : public StoresTest {
 protected:
  AppLockController& controller() {
    if (!controller_) {
      AppLockController::Options options;
      options.pinIterations = 1000;
      options.notes = &notes;
      controller_ = std::make_unique<AppLockController>(*prefs, secure, authenticator, clock, options);
    }
    return *controller_;
  }
  void load() { wait(controller().load()); }
  // A new run of the application over the same stores.
  void restart() {
    controller_.reset();
    open();
  }

  std::string stored(const SecretSetting& secret) const {
    auto it = secure.entries().find(std::string(secret.key));
    return it == secure.entries().end() ? std::string("<absent>") : it->second;
  }
  void store(const SecretSetting& secret, std::string value) { secure.put(std::string(secret.key), std::move(value)); }

  ManualClock clock;
  FakeAuthenticator authenticator;
  RecordingNotes notes;

 private:
  std::unique_ptr<AppLockController> controller_;
};

}  // namespace ql::test
