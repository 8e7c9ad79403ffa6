#include "app/core/fileindex/file_hash_cache.h"

#include "app/core/fileindex/file_status.h"
#include "tests/app/core/fileindex/index_fixture.h"
#include "tests/support/loop_turns.h"
#include "tests/support/thread_gate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace ql {
namespace {

using test::waitFor;

using Gate = test::ThreadGate;

// What the hashing threads read: per path, by which threads, how many at once.
struct Reads {
  std::mutex mutex;
  std::map<std::string, int> count;
  std::set<std::thread::id> threads;
  int inside = 0;
  int most = 0;

  int of(const std::string& path) {
    std::lock_guard lock(mutex);
    return count[path];
  }
  int mostAtOnce() {
    std::lock_guard lock(mutex);
    return most;
  }
  bool readBy(std::thread::id thread) {
    std::lock_guard lock(mutex);
    return threads.count(thread) > 0;
  }
};

class FileHashCacheTest : public test::IndexFixture {
 protected:
  // A cache whose reads are recorded; `before` runs on the hashing thread
  // before each read (to change the file or hold the read).
  std::unique_ptr<FileHashCache> makeCache(std::size_t limit = 20'000,
                                           std::function<void(const std::string&)> before = {}, int threads = 0) {
    FileHashCache::Options o;
    o.supportDir = supportDir;
    o.timers = &timers;
    o.limit = limit;
    o.threads = threads;
    o.hasher = [reads = reads, before](const std::string& path) {
      {
        std::lock_guard lock(reads->mutex);
        ++reads->count[path];
        reads->threads.insert(std::this_thread::get_id());
        reads->most = std::max(reads->most, ++reads->inside);
      }
      if (before) before(path);
      auto hash = FileHashCache::hashFile(path);
      std::lock_guard lock(reads->mutex);
      --reads->inside;
      return hash;
    };
    return std::make_unique<FileHashCache>(o);
  }
  std::string makeFile(const std::string& name, std::size_t size, char fill = 'x') {
    const std::string path = rootDir + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
    return path;
  }
  static std::string sha256Of(const std::string& path) {
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex().toStdString();
  }
  OrderedJson cacheFile() const { return OrderedJson::parse(readText(supportDir + "/fs_hash_cache.json")); }

  // Every answer of a batch, by its place in the list.
  static QCoro::Task<std::map<std::size_t, std::optional<std::string>>> collect(FileHashCache& cache,
                                                                                std::vector<std::string> paths) {
    std::map<std::size_t, std::optional<std::string>> out;
    auto hashes = cache.hashMany(std::move(paths));
    for (auto it = co_await hashes.begin(); it != hashes.end(); co_await ++it) {
      EXPECT_FALSE(out.count((*it).index)) << "answered twice: " << (*it).path;
      out[(*it).index] = (*it).hash;
    }
    co_return out;
  }

  std::shared_ptr<Reads> reads = std::make_shared<Reads>();
};

TEST_F(FileHashCacheTest, EveryFileIsReadOffTheEventLoop) {
  auto cache = makeCache();
  const std::size_t sizes[] = {0, 1, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 8'388'607, 8'388'608};
  for (const std::size_t size : sizes) {
    const std::string path = makeFile("f" + std::to_string(size), size, 'q');
    const auto hash = waitFor(cache->hashOf(path));
    ASSERT_TRUE(hash) << size;
    EXPECT_EQ(*hash, sha256Of(path)) << size;
    EXPECT_EQ(reads->of(path), 1) << size;
  }
  EXPECT_FALSE(reads->readBy(std::this_thread::get_id())) << "a file was read on the event loop";
  EXPECT_EQ(*waitFor(cache->hashOf(makeFile("empty", 0))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The batch against the sha256sum program over the same files, with what
// has no hash (a folder, nothing there) and a path given twice among them.
TEST_F(FileHashCacheTest, BatchAnswersEqualSha256sum) {
  std::vector<std::string> files;
  std::mt19937 rng(7);
  const std::size_t sizes[] = {0, 1, 63, 64, 65, (1 << 20) - 1, 1 << 20, (1 << 20) + 1, 3'000'001, 8'388'608};
  for (const std::size_t size : sizes) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    const std::string path = rootDir + "/r" + std::to_string(size) + ".bin";
    std::ofstream(path, std::ios::binary) << bytes;
    files.push_back(path);
  }
  files.push_back(makeFile("Фото 1.jpg", 1000, 'f'));

  QProcess sum;
  QStringList args;
  for (const auto& f : files) args << QString::fromStdString(f);
  sum.start("sha256sum", args);
  ASSERT_TRUE(sum.waitForFinished(60000));
  ASSERT_EQ(sum.exitCode(), 0);
  std::map<std::string, std::string> expected;
  for (const QByteArray& line : sum.readAllStandardOutput().split('\n')) {
    if (line.size() > 66) expected[line.mid(66).toStdString()] = line.left(64).toStdString();
  }
  ASSERT_EQ(expected.size(), files.size());

  QDir().mkpath(QString::fromStdString(rootDir + "/sub"));
  std::vector<std::string> asked = files;
  asked.push_back(rootDir + "/sub");
  asked.push_back(rootDir + "/missing");
  asked.push_back(files[3]);
  auto cache = makeCache(20'000, {}, 3);
  const auto got = waitFor(collect(*cache, asked));
  ASSERT_EQ(got.size(), asked.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(got.at(i)) << files[i];
    EXPECT_EQ(*got.at(i), expected[files[i]]) << files[i];
  }
  EXPECT_FALSE(got.at(files.size())) << "a folder";
  EXPECT_FALSE(got.at(files.size() + 1)) << "nothing there";
  EXPECT_EQ(got.at(files.size() + 2), got.at(3)) << "the same path twice";
  EXPECT_EQ(cache->size(), files.size());

  // A second batch reads nothing: every answer comes from the cache.
  std::map<std::string, int> before;
  for (const auto& f : files) before[f] = reads->of(f);
  const auto again = waitFor(collect(*cache, files));
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(again.at(i), got.at(i)) << files[i];
    EXPECT_EQ(reads->of(files[i]), before[files[i]]) << files[i];
  }
}

// Asked for while it is being read, by hashOf and by a batch, a file is read
// once and every caller gets its hash.
TEST_F(FileHashCacheTest, SameFileAskedTwiceAtOnceIsReadOnce) {
  auto gate = std::make_shared<Gate>();
  auto cache = makeCache(20'000, [gate](const std::string&) { gate->pass(); });
  const std::string path = makeFile("shared.bin", 100'000, 's');
  auto first = cache->hashOf(path);
  ASSERT_TRUE(test::spinUntil([&] { return gate->entered() == 1; }));
  auto second = cache->hashOf(path);
  auto third = collect(*cache, {path, path});
  test::spinTurns(5);
  gate->open();
  const std::string expected = sha256Of(path);
  EXPECT_EQ(waitFor(std::move(first)), expected);
  EXPECT_EQ(waitFor(std::move(second)), expected);
  const auto batch = waitFor(std::move(third));
  EXPECT_EQ(batch.at(0), expected);
  EXPECT_EQ(batch.at(1), expected);
  EXPECT_EQ(reads->of(path), 1);
  EXPECT_EQ(gate->entered(), 1);
}

// A batch reads several files at once, never more than its threads.
TEST_F(FileHashCacheTest, BatchReadsInParallelUpToItsThreads) {
  // The first three reads wait for each other: with fewer at once they
  // would only get past the gate's time limit.
  auto gate = std::make_shared<Gate>();
  auto held = std::make_shared<std::atomic<int>>(0);
  auto cache = makeCache(
      20'000,
      [gate, held](const std::string&) {
        if (++*held <= 3) {
          if (*held == 3) gate->open();
          gate->pass();
        }
      },
      3);
  std::vector<std::string> files;
  for (int i = 0; i < 24; ++i) files.push_back(makeFile("p" + std::to_string(i), 5000 + i));
  const auto got = waitFor(collect(*cache, files));
  ASSERT_EQ(got.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(*got.at(i), sha256Of(files[i]));
  EXPECT_EQ(reads->mostAtOnce(), 3);
  EXPECT_EQ(cache->threads(), 3);
}

TEST_F(FileHashCacheTest, SameSizeAndTimeReturnTheStoredHash) {
  auto cache = makeCache();
  const std::string path = makeFile("a.txt", 4, 'a');
  const auto st = statPath(path, true);
  const auto first = waitFor(cache->hashOf(path));
  // New content, same size, time stamp put back to the millisecond.
  makeFile("a.txt", 4, 'b');
  ASSERT_TRUE(setMtimeMs(path, st->mtimeMs));
  EXPECT_EQ(waitFor(cache->hashOf(path)), first);
  EXPECT_EQ(reads->of(path), 1) << "a known status is answered without reading";
  // One millisecond later is a change.
  ASSERT_TRUE(setMtimeMs(path, st->mtimeMs + 1));
  EXPECT_EQ(*waitFor(cache->hashOf(path)), sha256Of(path));
  EXPECT_NE(waitFor(cache->hashOf(path)), first);
}

// A file that grows while it is read is answered but not remembered, small
// or large, asked alone or in a batch; once it stays still it is read again
// and remembered.
TEST_F(FileHashCacheTest, FileWrittenWhileHashedIsNotCached) {
  struct Case {
    std::size_t size;
    bool batch;
  };
  const Case cases[] = {{10, false}, {10, true}, {8'388'608, false}, {8'388'608, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.batch ? " in a batch" : " alone"));
    auto writes = std::make_shared<std::atomic<int>>(1);
    auto cache = makeCache(20'000, [writes](const std::string& path) {
      if ((*writes)-- > 0) std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    });
    const std::string path = makeFile("grows" + std::to_string(c.size) + (c.batch ? "b" : "a"), c.size);
    const auto hash = c.batch ? waitFor(collect(*cache, {path})).at(0) : waitFor(cache->hashOf(path));
    EXPECT_TRUE(hash);
    EXPECT_EQ(cache->size(), 0u);
    advance(10'000);
    waitFor(cache->flush());
    EXPECT_FALSE(QFile::exists(supportDir + "/fs_hash_cache.json")) << "nothing new was stored";

    EXPECT_EQ(waitFor(cache->hashOf(path)), sha256Of(path));
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_EQ(reads->of(path), 2);
  }
}

// The cache goes away while callers wait on reads: they end without a hash,
// and the reads still running finish unseen.
TEST_F(FileHashCacheTest, CacheGoneWhileReadsWait) {
  auto gate = std::make_shared<Gate>();
  auto cache = makeCache(
      20'000, [gate](const std::string&) { gate->pass(); }, 2);
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) files.push_back(makeFile("g" + std::to_string(i), 100 + i));
  auto single = cache->hashOf(files[0]);
  auto batch = collect(*cache, files);
  ASSERT_TRUE(test::spinUntil([&] { return gate->entered() == 2; }));
  cache.reset();
  gate->open();
  EXPECT_EQ(waitFor(std::move(single)), std::nullopt);
  for (const auto& [index, hash] : waitFor(std::move(batch))) EXPECT_EQ(hash, std::nullopt) << index;
  test::spinTurns(5);
}

// A batch dropped before its end stops queueing reads; the cache goes on.
TEST_F(FileHashCacheTest, DroppedBatchLeavesTheCacheWorking) {
  auto cache = makeCache(20'000, {}, 1);
  std::vector<std::string> files;
  for (int i = 0; i < 400; ++i) files.push_back(makeFile("d" + std::to_string(i), 10 + i % 7));
  const auto firstOnly = [](FileHashCache& c,
                            std::vector<std::string> paths) -> QCoro::Task<std::optional<std::size_t>> {
    auto hashes = c.hashMany(std::move(paths));
    auto it = co_await hashes.begin();
    if (it == hashes.end()) co_return std::nullopt;
    co_return (*it).index;
  };
  EXPECT_TRUE(waitFor(firstOnly(*cache, files)));
  const std::string later = makeFile("later", 3, 'l');
  EXPECT_EQ(waitFor(cache->hashOf(later)), sha256Of(later));
  int read = 0;
  for (const auto& f : files) read += reads->of(f);
  EXPECT_LT(read, static_cast<int>(files.size())) << "reads queued after the batch was dropped";
}

TEST_F(FileHashCacheTest, WhatIsNotARegularFileHasNoHash) {
  auto cache = makeCache();
  EXPECT_FALSE(waitFor(cache->hashOf(rootDir)));
  EXPECT_FALSE(waitFor(cache->hashOf(rootDir + "/missing")));
  QDir().mkpath(QString::fromStdString(rootDir + "/sub"));
  EXPECT_FALSE(waitFor(cache->hashOf(rootDir + "/sub")));
}

TEST_F(FileHashCacheTest, SavesOnceAfterABurstAndLoadsBack) {
  auto cache = makeCache();
  const std::string a = makeFile("a", 3, 'a');
  const std::string b = makeFile("b", 5, 'b');
  waitFor(cache->hashOf(a));
  advance(2000);
  waitFor(cache->hashOf(b));
  advance(2999);
  EXPECT_FALSE(QFile::exists(supportDir + "/fs_hash_cache.json"));
  advance(1);
  waitFor(cache->flush());
  const auto doc = cacheFile();
  EXPECT_EQ(doc["v"], 1);
  ASSERT_EQ(doc["e"].size(), 2u);
  const auto st = statPath(b, true);
  EXPECT_EQ(doc["e"][b].dump(), OrderedJson::array({5, st->mtimeMs, sha256Of(b)}).dump());

  // A fresh cache answers from the file: a planted hash comes back unread.
  OrderedJson planted = doc;
  planted["e"][b][2] = std::string(64, 'f');
  writeText(supportDir + "/fs_hash_cache.json", planted.dump());
  auto fresh = makeCache();
  EXPECT_EQ(*waitFor(fresh->hashOf(b)), std::string(64, 'f'));
}

TEST_F(FileHashCacheTest, CacheFileTable) {
  const std::string a = makeFile("a", 3, 'a');
  const auto st = statPath(a, true);
  const std::string planted(64, 'c');
  const std::string good = "[3," + std::to_string(st->mtimeMs) + ",\"" + planted + "\"]";
  struct Case {
    const char* name;
    std::string text;
    bool hit;
  };
  const Case cases[] = {
      {"good", "{\"v\":1,\"e\":{\"" + a + "\":" + good + "}}", true},
      {"four items skipped, others kept", "{\"v\":1,\"e\":{\"/x\":[1,2,\"h\",4],\"" + a + "\":" + good + "}}", true},
      {"size as text empties all", "{\"v\":1,\"e\":{\"" + a + "\":" + good + ",\"/x\":[\"1\",2,\"h\"]}}", false},
      {"hash as a number empties all", "{\"v\":1,\"e\":{\"" + a + "\":" + good + ",\"/x\":[1,2,3]}}", false},
      {"another version", "{\"v\":2,\"e\":{\"" + a + "\":" + good + "}}", false},
      {"bad JSON", "{\"v\":1,\"e\":{", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(supportDir + "/fs_hash_cache.json", c.text);
    auto cache = makeCache();
    EXPECT_EQ(*waitFor(cache->hashOf(a)) == planted, c.hit);
  }
}

TEST_F(FileHashCacheTest, EvictionDropsDeletedFilesThenTheLeastRecentlyUsed) {
  auto cache = makeCache(4);
  std::vector<std::string> files;
  for (int i = 0; i < 5; ++i) files.push_back(makeFile("f" + std::to_string(i), 10 + i));
  for (const auto& f : files) waitFor(cache->hashOf(f));
  // Over the limit with one deleted file: only that one goes.
  QFile::remove(QString::fromStdString(files[2]));
  waitFor(cache->flush());
  auto doc = cacheFile();
  EXPECT_EQ(doc["e"].size(), 4u);
  EXPECT_FALSE(doc["e"].contains(files[2]));

  // Over the limit with every file alive: the least recently used go, down
  // to the limit (f1 was used again, so f0 and f3 are the oldest).
  const std::string f5 = makeFile("f5", 20);
  const std::string f6 = makeFile("f6", 21);
  waitFor(cache->hashOf(files[1]));
  waitFor(cache->hashOf(f5));
  waitFor(cache->hashOf(f6));
  waitFor(cache->flush());
  doc = cacheFile();
  std::vector<std::string> kept;
  for (const auto& [k, v] : doc["e"].items()) kept.push_back(k);
  EXPECT_EQ(kept, (std::vector<std::string>{files[4], files[1], f5, f6}));
  EXPECT_EQ(cache->size(), 4u);
}

}  // namespace
}  // namespace ql
