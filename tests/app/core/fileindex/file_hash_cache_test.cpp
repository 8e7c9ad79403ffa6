#include "app/core/fileindex/file_hash_cache.h"

#include "app/core/fileindex/file_status.h"
#include "tests/app/core/fileindex/index_fixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtConcurrent/QtConcurrentRun>

#include <openssl/crypto.h>

#include <atomic>

namespace ql {
namespace {

using test::waitFor;

class FileHashCacheTest : public test::IndexFixture {
 protected:
  // A cache whose worker is counted (and may do something first).
  std::unique_ptr<FileHashCache> makeCache(std::size_t limit = 20'000,
                                           std::function<void(const std::string&)> before = {}) {
    FileHashCache::Options o;
    o.supportDir = supportDir;
    o.timers = &timers;
    o.limit = limit;
    o.worker = [this, before](std::string path) {
      ++workerCalls;
      if (before) before(path);
      return QtConcurrent::run([path = std::move(path)] {
        auto hash = FileHashCache::hashFile(path);
        OPENSSL_thread_stop();
        return hash;
      });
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

  int workerCalls = 0;
};

TEST_F(FileHashCacheTest, FilesFromEightMebibytesGoToTheWorker) {
  auto cache = makeCache();
  struct Case {
    std::size_t size;
    int workerCalls;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {8'388'607, 0}, {8'388'608, 1}, {9'000'000, 2}};
  for (const auto& c : cases) {
    const std::string path = makeFile("f" + std::to_string(c.size), c.size, 'q');
    const auto hash = waitFor(cache->hashOf(path));
    ASSERT_TRUE(hash) << c.size;
    EXPECT_EQ(*hash, sha256Of(path)) << c.size;
    EXPECT_EQ(workerCalls, c.workerCalls) << c.size;
  }
  EXPECT_EQ(*waitFor(cache->hashOf(makeFile("empty", 0))),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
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
  // One millisecond later is a change.
  ASSERT_TRUE(setMtimeMs(path, st->mtimeMs + 1));
  EXPECT_EQ(*waitFor(cache->hashOf(path)), sha256Of(path));
  EXPECT_NE(waitFor(cache->hashOf(path)), first);
}

TEST_F(FileHashCacheTest, FileWrittenWhileHashedIsNotCached) {
  auto cache = makeCache(
      20'000, [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; });
  const std::string path = makeFile("big.bin", 8'388'608);
  EXPECT_TRUE(waitFor(cache->hashOf(path)));
  EXPECT_EQ(cache->size(), 0u);
  advance(10'000);
  waitFor(cache->flush());
  EXPECT_FALSE(QFile::exists(supportDir + "/fs_hash_cache.json")) << "nothing new was stored";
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
