#pragma once

#include "app/core/storage/prefs_store.h"
#include "tests/support/coro_wait.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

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

}  // namespace ql::test
