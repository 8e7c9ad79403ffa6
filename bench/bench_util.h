#pragma once

// Small helpers shared by the benchmark programs.

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace ql::bench {

// Runs a nested event loop until the task finishes and returns its value.
template <typename T>
T wait(QCoro::Task<T> task) {
  QEventLoop loop;
  std::optional<T> out;
  auto run = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
    out.emplace(co_await std::move(t));
    loop.quit();
  };
  auto runner = run(std::move(task));
  if (!out) loop.exec();
  return std::move(*out);
}

inline void wait(QCoro::Task<void> task) {
  QEventLoop loop;
  bool done = false;
  auto run = [&](QCoro::Task<void> t) -> QCoro::Task<void> {
    co_await std::move(t);
    done = true;
    loop.quit();
  };
  auto runner = run(std::move(task));
  if (!done) loop.exec();
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes `size` pseudo-random bytes (not compressible, not sparse).
inline void writeRandomFile(const std::string& path, std::uint64_t size, std::mt19937_64& rng) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(8192);
  while (size > 0) {
    for (auto& w : block) w = rng();
    const std::uint64_t n = std::min<std::uint64_t>(size, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    size -= n;
  }
}

// Value of "--name=value" among the arguments, or the fallback.
inline std::string arg(int argc, char** argv, const std::string& name, std::string fallback) {
  const std::string prefix = "--" + name + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  }
  return fallback;
}

// A timer that fires every few milliseconds and remembers how late it came:
// the longest time the event loop was held by something else.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double late = secondsSince(due_) * 1000.0;
      worst_ = std::max(worst_, late);
      arm();
    });
    arm();
  }
  double worstMs() const { return worst_; }

 private:
  static constexpr int kPeriodMs = 5;
  void arm() {
    due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeriodMs);
    timer_.start(kPeriodMs);
  }
  QTimer timer_;
  std::chrono::steady_clock::time_point due_;
  double worst_ = 0;
};

}  // namespace ql::bench
