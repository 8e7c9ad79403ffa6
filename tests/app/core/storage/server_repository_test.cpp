#include "app/core/storage/server_repository.h"

#include "app/core/storage/servers_notifier.h"
#include "app/core/storage/storage_error.h"
#include "tests/app/core/storage/storage_fixture.h"

#include <QFile>

#include <set>

namespace ql {
namespace {

using test::wait;

Server vless(const std::string& id, const std::string& name = "n") {
  return Server::vless({.id = id, .name = name, .address = "198.51.100.7", .port = 443, .uuid = "u-" + id});
}
Server trojan(const std::string& id) {
  return Server::trojan({.id = id, .name = "t", .address = "203.0.113.9", .port = 8443, .password = "secret"});
}

std::vector<std::string> names(const std::vector<Server>& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) out.push_back(s.id() + ":" + s.name());
  return out;
}

std::string encode(const std::vector<Server>& servers) {
  OrderedJson a = OrderedJson::array();
  for (const auto& s : servers) a.push_back(s.toJson());
  return a.dump();
}

class ServerRepositoryTest : public test::StoresTest {
 protected:
  test::RecordingNotes notes;
  std::unique_ptr<ServerRepository> servers = std::make_unique<ServerRepository>(*prefs, secure, notes);
  std::string storedText() {
    return secure.entries().count(std::string(ServerRepository::kStorageKey))
               ? secure.entries().at(std::string(ServerRepository::kStorageKey))
               : "<none>";
  }
  void reopenServers() { servers = std::make_unique<ServerRepository>(*prefs, secure, notes); }
};

TEST_F(ServerRepositoryTest, NothingStoredIsAnEmptyList) {
  for (const std::string text : {"<absent>", ""}) {
    if (text != "<absent>") secure.put(std::string(ServerRepository::kStorageKey), text);
    reopenServers();
    wait(servers->load());
    EXPECT_TRUE(servers->getAll().empty()) << text;
  }
  EXPECT_EQ(names(wait(servers->add(vless("a")))), std::vector<std::string>{"a:n"});
  EXPECT_EQ(OrderedJson::parse(storedText()).size(), 1u);
}

TEST_F(ServerRepositoryTest, OperationTable) {
  struct Case {
    std::string name;
    std::function<QCoro::Task<std::vector<Server>>(ServerRepository&)> op;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"add new id appends", [](auto& r) { return r.add(vless("d")); }, {"a:n", "b:n", "a:2", "d:n"}},
      {"add existing id replaces each in place",
       [](auto& r) { return r.add(vless("a", "new")); },
       {"a:new", "b:n", "a:new"}},
      {"update existing", [](auto& r) { return r.update(trojan("b")); }, {"a:n", "b:t", "a:2"}},
      {"update missing appends nothing", [](auto& r) { return r.update(vless("zz")); }, {"a:n", "b:n", "a:2"}},
      {"remove drops every match", [](auto& r) { return r.remove("a"); }, {"b:n"}},
      {"remove missing keeps all", [](auto& r) { return r.remove("zz"); }, {"a:n", "b:n", "a:2"}},
      {"batch removes, replaces in place and appends",
       [](auto& r) {
         return r.apply({.removeIds = {"b", "zz"}, .put = {vless("a", "new"), trojan("c")}});
       },
       {"a:new", "a:new", "c:t"}},
      {"batch puts a removed id back at the end",
       [](auto& r) { return r.apply({.removeIds = {"a"}, .put = {vless("a", "back")}}); },
       {"b:n", "a:back"}},
      {"empty batch keeps all", [](auto& r) { return r.apply({}); }, {"a:n", "b:n", "a:2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    secure.put(std::string(ServerRepository::kStorageKey), encode({vless("a"), vless("b"), vless("a", "2")}));
    reopenServers();
    const int writesBefore = secure.writeCount();
    EXPECT_EQ(names(wait(c.op(*servers))), c.expected);
    EXPECT_EQ(secure.writeCount(), writesBefore + 1);  // saved even when unchanged
    reopenServers();
    wait(servers->load());
    EXPECT_EQ(names(servers->getAll()), c.expected);
  }
}

TEST_F(ServerRepositoryTest, ChangesStartedTogetherAreAllKept) {
  wait(servers->load());
  auto first = servers->add(vless("a"));
  EXPECT_EQ(names(servers->getAll()), std::vector<std::string>{"a:n"});  // before it is stored
  auto second = servers->add(trojan("b"));
  auto third = servers->remove("a");
  wait(std::move(first));
  wait(std::move(second));
  EXPECT_EQ(names(wait(std::move(third))), std::vector<std::string>{"b:t"});
  reopenServers();
  wait(servers->load());
  EXPECT_EQ(names(servers->getAll()), std::vector<std::string>{"b:t"});
}

TEST_F(ServerRepositoryTest, ChangesBeforeLoadingFinishesAreAllKept) {
  secure.put(std::string(ServerRepository::kStorageKey), encode({vless("x")}));
  auto first = servers->add(vless("a"));
  auto second = servers->add(vless("b"));
  wait(std::move(first));
  EXPECT_EQ(names(wait(std::move(second))), (std::vector<std::string>{"x:n", "a:n", "b:n"}));
  EXPECT_EQ(storedText(), encode({vless("x"), vless("a"), vless("b")}));
}

TEST_F(ServerRepositoryTest, PlainListMovesToSecureStorageOnce) {
  const std::string old = encode({vless("a"), trojan("b")});
  seed(std::string(ServerRepository::kStorageKey), old);
  reopenServers();
  wait(servers->load());
  EXPECT_EQ(names(servers->getAll()), (std::vector<std::string>{"a:n", "b:t"}));
  EXPECT_EQ(storedText(), old);
  EXPECT_FALSE(prefs->contains(ServerRepository::kStorageKey));
  open();  // the deletion is durable
  EXPECT_FALSE(prefs->contains(ServerRepository::kStorageKey));
}

// The keys of a WireGuard server and the secrets of share links never stay
// in the preferences file: an older file's list moves whole (nothing lost)
// and a server added afterwards goes only to secure storage.
TEST_F(ServerRepositoryTest, ServerSecretsLeaveThePreferencesFileWithoutLoss) {
  const std::string privateKey = "cHJpdmF0ZS1rZXktb2YtdGhlLWNsaWVudC0xMjM0NTY=";
  const std::string presharedKey = "cHJlc2hhcmVkLWtleS1vZi10aGUtcGVlci0xMjM0NTY=";
  const Server wg = Server::wireGuard({.id = "wg",
                                       .name = "home",
                                       .address = "192.0.2.4",
                                       .port = 51820,
                                       .privateKey = privateKey,
                                       .peerPublicKey = "cGVlcg==",
                                       .preSharedKey = presharedKey});
  const std::vector<Server> old = {wg, vless("a"), trojan("b")};
  seed(std::string(ServerRepository::kStorageKey), encode(old));
  seed("quilvpn.app.theme.v1", std::string("dark"));
  reopenServers();
  wait(servers->load());
  EXPECT_EQ(encode(servers->getAll()), encode(old));
  wait(servers->add(vless("c")));

  QFile file(prefsPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string onDisk = file.readAll().toStdString();
  EXPECT_NE(onDisk.find("dark"), std::string::npos);  // the rest of the file stays
  for (const std::string& secret :
       {privateKey, presharedKey, std::string("u-a"), std::string("u-c"), std::string("secret")}) {
    EXPECT_EQ(onDisk.find(secret), std::string::npos) << secret;
    EXPECT_NE(storedText().find(secret), std::string::npos) << secret;
  }
}

TEST_F(ServerRepositoryTest, PlainCopyNeverReplacesTheSecureList) {
  secure.put(std::string(ServerRepository::kStorageKey), encode({vless("current")}));
  seed(std::string(ServerRepository::kStorageKey), encode({vless("stale")}));
  reopenServers();
  wait(servers->load());
  EXPECT_EQ(names(servers->getAll()), std::vector<std::string>{"current:n"});
  EXPECT_FALSE(prefs->contains(ServerRepository::kStorageKey));
}

TEST_F(ServerRepositoryTest, FailedMoveKeepsThePlainCopy) {
  seed(std::string(ServerRepository::kStorageKey), encode({vless("a")}));
  reopenServers();
  secure.setFailing(true);
  EXPECT_THROW(wait(servers->load()), StorageError);
  EXPECT_TRUE(prefs->contains(ServerRepository::kStorageKey));
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_EQ(notes.notes[0].second.rfind("cannot move the stored server list to secure storage: ", 0), 0u)
      << notes.notes[0].second;
  secure.setFailing(false);
  wait(servers->load());
  EXPECT_EQ(names(servers->getAll()), std::vector<std::string>{"a:n"});
  EXPECT_FALSE(prefs->contains(ServerRepository::kStorageKey));
  EXPECT_EQ(notes.notes.size(), 1u);
}

TEST_F(ServerRepositoryTest, UnreadableListFailsEveryOperationAndStaysUntouched) {
  OrderedJson bad = OrderedJson::parse(encode({vless("a"), vless("b")}));
  bad[1]["runtimeType"] = "quantum";
  const std::vector<std::string> texts = {bad.dump(), "{}", "[1]", "[{\"runtimeType\":\"vless\"}]", "nope"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    secure.put(std::string(ServerRepository::kStorageKey), text);
    reopenServers();
    wait(servers->load());
    EXPECT_ANY_THROW(servers->getAll());
    EXPECT_ANY_THROW(wait(servers->add(vless("c"))));
    EXPECT_ANY_THROW(wait(servers->remove("a")));
    EXPECT_EQ(storedText(), text);
  }
  secure.put(std::string(ServerRepository::kStorageKey), bad.dump());
  reopenServers();
  wait(servers->load());
  try {
    servers->getAll();
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "Invalid union type \"quantum\"!");
  }
}

// A list nested far beyond any server's shape, followed by a sibling, made
// the ordered reader copy it recursively until the stack ran out. It is
// refused like any other unreadable list and kept for repair.
TEST_F(ServerRepositoryTest, DeeplyNestedListIsRefusedAndKept) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  for (const std::string& text : {"[" + deep + ",{}]", R"([{"id":)" + deep + R"(,"runtimeType":"vless"}])"}) {
    secure.put(std::string(ServerRepository::kStorageKey), text);
    reopenServers();
    wait(servers->load());
    try {
      servers->getAll();
      ADD_FAILURE() << "a deeply nested list was read";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "The stored server list is nested too deeply");
    }
    EXPECT_THROW(wait(servers->add(vless("c"))), FormatError);
    EXPECT_TRUE(storedText() == text);
  }
}

TEST_F(ServerRepositoryTest, FailedWriteIsReportedAndForgotten) {
  secure.put(std::string(ServerRepository::kStorageKey), encode({vless("a")}));
  wait(servers->load());
  secure.setFailing(true);
  EXPECT_THROW(wait(servers->add(vless("b"))), StorageError);
  EXPECT_EQ(names(servers->getAll()), std::vector<std::string>{"a:n"});
  secure.setFailing(false);
  EXPECT_EQ(names(wait(servers->add(vless("c")))), (std::vector<std::string>{"a:n", "c:n"}));
  EXPECT_EQ(storedText(), encode({vless("a"), vless("c")}));
}

// Secure storage whose chosen writes (counted from 1) fail.
class FlakySecureStore final : public SecureStore {
 public:
  explicit FlakySecureStore(std::set<int> failing) : failing_(std::move(failing)) {}
  QCoro::Task<std::optional<std::string>> read(std::string key) override { return inner.read(std::move(key)); }
  QCoro::Task<void> write(std::string key, std::string value) override {
    if (failing_.count(++writes_) != 0) inner.setFailing(true);
    return writeThenRecover(std::move(key), std::move(value));
  }
  QCoro::Task<void> remove(std::string key) override { return inner.remove(std::move(key)); }

  MemorySecureStore inner;

 private:
  QCoro::Task<void> writeThenRecover(std::string key, std::string value) {
    struct Recover {
      MemorySecureStore& store;
      ~Recover() { store.setFailing(false); }
    } recover{inner};
    co_await inner.write(std::move(key), std::move(value));
  }
  std::set<int> failing_;
  int writes_ = 0;
};

TEST_F(ServerRepositoryTest, FailedWritesLeaveMemoryEqualToStorage) {
  // Two adds started together: whatever fails, the list shown afterwards is
  // the list stored, and a change reported as stored is stored.
  struct Case {
    std::set<int> failingWrites;
    bool bStored;
    bool cStored;
    std::vector<std::string> stored;
  };
  const std::vector<Case> cases = {
      {{}, true, true, {"a:n", "b:n", "c:n"}},
      {{2}, true, false, {"a:n", "b:n"}},
      // b's write fails but c's, built on it, stores both.
      {{1}, false, true, {"a:n", "b:n", "c:n"}},
      // Both fail: b must not linger in memory as if it had been stored.
      {{1, 2}, false, false, {"a:n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failingWrites.size() == 0 ? "none" : std::to_string(*c.failingWrites.begin()) + "...");
    FlakySecureStore flaky(c.failingWrites);
    flaky.inner.put(std::string(ServerRepository::kStorageKey), encode({vless("a")}));
    ServerRepository repository(*prefs, flaky);
    wait(repository.load());
    auto addB = repository.add(vless("b"));
    auto addC = repository.add(vless("c"));
    bool bStored = true;
    bool cStored = true;
    try {
      wait(std::move(addB));
    } catch (const StorageError&) {
      bStored = false;
    }
    try {
      wait(std::move(addC));
    } catch (const StorageError&) {
      cStored = false;
    }
    EXPECT_EQ(bStored, c.bStored);
    EXPECT_EQ(cStored, c.cStored);
    const std::string storedNow = flaky.inner.entries().at(std::string(ServerRepository::kStorageKey));
    std::vector<Server> storedList;
    for (const auto& e : OrderedJson::parse(storedNow)) storedList.push_back(Server::fromJson(e));
    EXPECT_EQ(names(storedList), c.stored);
    EXPECT_EQ(names(repository.getAll()), c.stored);
  }
}

class ServersNotifierTest : public ServerRepositoryTest {
 protected:
  ServersNotifier notifier{*servers};
};

TEST_F(ServersNotifierTest, PublishesOnlyStoredLists) {
  secure.put(std::string(ServerRepository::kStorageKey), encode({vless("a")}));
  std::vector<std::vector<std::string>> published;
  auto sub = notifier.state().subscribe([&](const auto&, const ServersNotifier::State& s) {
    if (s.isReady()) published.push_back(names(*s.value));
  });
  wait(notifier.build());
  wait(notifier.add(vless("b")));
  wait(notifier.remove("a"));
  secure.setFailing(true);
  EXPECT_THROW(wait(notifier.update(vless("b", "x"))), StorageError);
  EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"a:n"}, {"a:n", "b:n"}, {"b:n"}}));
}

TEST_F(ServersNotifierTest, BatchIsOneWriteAndOnePublish) {
  secure.put(std::string(ServerRepository::kStorageKey), encode({vless("a"), vless("b")}));
  wait(notifier.build());
  std::vector<std::vector<std::string>> published;
  auto sub = notifier.state().subscribe([&](const auto&, const ServersNotifier::State& s) {
    if (s.isReady()) published.push_back(names(*s.value));
  });
  const int writesBefore = secure.writeCount();
  wait(notifier.replaceBatch({.removeIds = {"a"}, .put = {vless("b", "x"), vless("c"), vless("d")}}));
  EXPECT_EQ(secure.writeCount(), writesBefore + 1);
  wait(notifier.replaceBatch({}));  // nothing to do: no write, no publish
  EXPECT_EQ(secure.writeCount(), writesBefore + 1);
  EXPECT_EQ(published, (std::vector<std::vector<std::string>>{{"b:x", "c:n", "d:n"}}));
  secure.setFailing(true);
  EXPECT_THROW(wait(notifier.replaceBatch({.removeIds = {"b"}})), StorageError);
  EXPECT_EQ(published.size(), 1u);
}

TEST_F(ServersNotifierTest, UnreadableListPutsTheStateInError) {
  secure.put(std::string(ServerRepository::kStorageKey), "[{\"runtimeType\":\"nope\"}]");
  wait(notifier.build());
  EXPECT_TRUE(notifier.state().get().hasError());
  EXPECT_THROW(notifier.state().get().valueOrThrow(), FormatError);
  EXPECT_THROW(wait(notifier.add(vless("a"))), FormatError);
  EXPECT_TRUE(notifier.state().get().hasError());
}

}  // namespace
}  // namespace ql
