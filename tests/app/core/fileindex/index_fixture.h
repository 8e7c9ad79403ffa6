#pragma once

#include "app/core/fileindex/file_hash_cache.h"
#include "app/core/fileindex/folder_index.h"
#include "app/core/state/clock.h"
#include "app/core/state/timer_source.h"
#include "tests/support/coro_wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace ql::test {

// A temporary support folder and shared root, a hand-moved clock and timers,
// and a hash cache of the test's own.
class IndexFixture : public ::testing::Test {
 protected:
  IndexFixture() : timers(clock) {
    supportDir = support.path();
    rootDir = rootTmp.path().toStdString();
    FileHashCache::Options o;
    o.supportDir = supportDir;
    o.timers = &timers;
    hashes = std::make_unique<FileHashCache>(o);
  }

  std::unique_ptr<FolderIndex> makeIndex(std::string deviceKey = "d1", std::string root = {}) {
    FolderIndex::Options o;
    o.supportDir = supportDir;
    o.clock = &clock;
    o.timers = &timers;
    o.hashes = hashes.get();
    return std::make_unique<FolderIndex>(std::move(deviceKey), root.empty() ? rootDir : root, o);
  }

  // Moves the clock and fires due timers, then lets work they started on
  // other threads finish and post back.
  void advance(qint64 ms) {
    timers.advance(ms);
    settle();
  }
  static void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  QString indexFile(const std::string& key = "d1") const {
    return supportDir + QStringLiteral("/fs_index_") + QString::fromStdString(key) + QStringLiteral(".json");
  }
  void writeText(const QString& path, const std::string& text) const {
    std::ofstream(path.toStdString(), std::ios::binary) << text;
  }
  static std::string readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }

  QTemporaryDir support;
  QTemporaryDir rootTmp;
  QString supportDir;
  std::string rootDir;
  ManualClock clock{1'700'000'000'000};
  ManualTimerSource timers;
  std::unique_ptr<FileHashCache> hashes;
};

}  // namespace ql::test
