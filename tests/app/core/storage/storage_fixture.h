#pragma once

#include "app/core/state/error_notes.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "tests/support/coro_wait.h"
#include "tests/support/recording_notes.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ql::test {

// Runs the event loop until a store write or a task has finished; returns
// its result or rethrows its error.
template <typename Awaitable>
auto wait(Awaitable&& awaitable) {
  return ::ql::test::waitFor(std::forward<Awaitable>(awaitable));
}

// A fresh folder for one test's preferences file.
class TempDirTest : public ::testing::Test {
 protected:
  QString prefsPath() const { return dir_.filePath("prefs.json"); }
  QTemporaryDir dir_;
};

// A preferences file in a fresh folder and an in-memory secure store.
class StoresTest : public TempDirTest {
 protected:
  StoresTest() { open(); }

  // (Re)opens the preferences from disk, as a new start of the application
  // does.
  void open() {
    prefs.reset();
    prefs = std::make_unique<PrefsStore>(prefsPath());
  }

  // Preferences written before the stores are used (older versions).
  void seed(const std::string& key, PrefValue value) { wait(prefs->set(key, std::move(value))); }

  MemorySecureStore secure;
  std::unique_ptr<PrefsStore> prefs;
};

}  // namespace ql::test
