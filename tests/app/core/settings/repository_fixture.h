#pragma once

#include "app/core/settings/settings_store.h"
#include "app/core/state/clock.h"
#include "tests/app/core/storage/storage_fixture.h"

#include <memory>
#include <string>

namespace ql::test {

// A settings store over a preferences file in a fresh folder, an in-memory
// secure store, a hand-moved clock and predictable client identifiers
// ("00000000-0000-4000-8000-000000000001", ...).
class RepositoryTest : public StoresTest {
 protected:
  RepositoryTest() { open(); }

  static std::string uuid(int n) {
    std::string tail = std::to_string(n);
    return "00000000-0000-4000-8000-" + std::string(12 - tail.size(), '0') + tail;
  }

  // (Re)opens the store from disk, as a new start of the application does.
  void open() {
    repo.reset();
    StoresTest::open();
    repo = std::make_unique<SettingsStore>(*prefs, secure, clock, [this] { return uuid(++uuids); });
  }

  ManualClock clock;
  int uuids = 0;
  std::unique_ptr<SettingsStore> repo;
};

}  // namespace ql::test
