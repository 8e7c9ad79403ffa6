#pragma once

// Blocking wait for a coroutine in tests: runs a nested Qt event loop until
// the awaitable finishes, then returns its result or rethrows its exception.
// (QCoro::waitFor never returns when the awaited task throws.)

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace ql::test {

namespace detail {
template <typename A>
struct AwaitResult {
  using type = std::decay_t<decltype(std::declval<A&>().await_resume())>;
};
template <typename T>
struct AwaitResult<QCoro::Task<T>> {
  using type = T;
};
}  // namespace detail

template <typename Awaitable>
auto waitFor(Awaitable&& awaitable) {
  using T = typename detail::AwaitResult<std::decay_t<Awaitable>>::type;
  QEventLoop loop;
  bool finished = false;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    auto run = [&](Awaitable&& a) -> QCoro::Task<void> {
      try {
        co_await std::forward<Awaitable>(a);
      } catch (...) {
        error = std::current_exception();
      }
      finished = true;
      loop.quit();
    };
    auto task = run(std::forward<Awaitable>(awaitable));
    if (!finished) loop.exec();
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    auto run = [&](Awaitable&& a) -> QCoro::Task<void> {
      try {
        result.emplace(co_await std::forward<Awaitable>(a));
      } catch (...) {
        error = std::current_exception();
      }
      finished = true;
      loop.quit();
    };
    auto task = run(std::forward<Awaitable>(awaitable));
    if (!finished) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

}  // namespace ql::test
