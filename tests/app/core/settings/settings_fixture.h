#pragma once

#include "app/core/routing/button_targets.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/clock.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace ql::test {

namespace detail {

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error) {
  try {
    result = co_await task;
  } catch (...) {
    error = std::current_exception();
  }
}

inline QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr& error) {
  try {
    co_await task;
  } catch (...) {
    error = std::current_exception();
  }
}

}  // namespace detail

// A store write as a task.
template <typename Write>
QCoro::Task<void> awaitWrite(Write write) {
  co_await write;
}

// Runs the event loop until a task has finished; returns its result or
// rethrows its exception (QCoro::waitFor alone would wait for ever on a task
// that throws).
template <typename T>
T wait(QCoro::Task<T> task) {
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    auto runner = detail::capture(std::move(task), error);
    QCoro::waitFor(runner);
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    auto runner = detail::capture(std::move(task), result, error);
    QCoro::waitFor(runner);
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

// A settings store over a real preferences file in a fresh folder, with a
// clock that moves only when told. `reopen` drops the store and loads the
// file again, as the next start of the application would.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() { open(); }

  void open() {
    prefs_ = std::make_unique<PrefsStore>(dir_.filePath("prefs.json"));
    repo_ = std::make_unique<SettingsStore>(*prefs_, secure_, clock_, [this] {
      return "00000000-0000-4000-8000-" + std::to_string(100000000000 + ++uuids_);
    });
  }

  void reopen() {
    flush();
    repo_.reset();
    prefs_.reset();
    open();
  }

  void flush() { wait(awaitWrite(prefs_->flush())); }

  // Seeds an installation with these slots (the first is the legacy slot)
  // and makes `active` the active one, as a store with accounts looks on
  // disk. Must run before the repository is first used.
  struct Slot {
    std::string clientId, email, label;
  };
  void seedSlots(const std::vector<Slot>& slotList, const std::string& active) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& s : slotList) {
      list.push_back({{"client_id", s.clientId}, {"email", s.email}, {"label", s.label}});
    }
    (void)prefs_->setString("quilvpn.accounts.legacy_client_id.v1", slotList.front().clientId);
    (void)prefs_->setString("quilvpn.accounts.list.v1", list.dump());
    (void)prefs_->setString("quilvpn.accounts.active.v1", active);
    reopen();
  }

  PrefsStore& prefs() { return *prefs_; }
  SettingsStore& repo() { return *repo_; }

  QTemporaryDir dir_;
  MemorySecureStore secure_;
  ManualClock clock_{1'800'000'000'000};
  int uuids_ = 0;
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<SettingsStore> repo_;
};

}  // namespace ql::test

namespace ql::channel {

inline void PrintTo(const ToolTarget& t, std::ostream* os) {
  *os << "{n=" << t.n << " path=" << t.path << " clientId=" << t.clientId << " label=" << t.label << "}";
}
inline void PrintTo(const VpnFloatingSlot& t, std::ostream* os) {
  *os << "{n=" << t.n << " clientId=" << t.clientId << " owner=" << t.owner << "}";
}
inline void PrintTo(const RemoteFloatingSlot& t, std::ostream* os) {
  *os << "{n=" << t.n << " clientId=" << t.clientId << " path=" << t.path << "}";
}
inline void PrintTo(const TraySlot& t, std::ostream* os) {
  *os << "{n=" << t.n << " clientId=" << t.clientId << " label=" << t.label << " vpnOwner=" << t.vpnOwner
      << " fsRunning=" << t.fsRunning << " fsRemote=" << t.fsRemote << " syncEnabled=" << t.syncEnabled
      << " syncing=" << t.syncing << "}";
}

}  // namespace ql::channel
