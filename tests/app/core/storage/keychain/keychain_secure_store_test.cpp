#include "app/core/storage/keychain_secure_store.h"

#include "app/core/storage/server_repository.h"
#include "app/core/storage/storage_error.h"
#include "tests/support/coro_wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ql {
namespace {

class KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) GTEST_SKIP() << "no D-Bus session (run through `make test`)";
  }
  // A service name of its own per test run, so runs never see each other.
  KeychainSecureStore store{QStringLiteral("Quillon Link test %1").arg(QCoreApplication::applicationPid())};
};

TEST_F(KeychainTest, WriteReadOverwriteRemove) {
  const std::string key = "quilvpn.billing.account_password.v1::a::0f0e";
  EXPECT_EQ(test::waitFor(store.read(key)), std::nullopt);
  test::waitFor(store.write(key, "first"));
  EXPECT_EQ(test::waitFor(store.read(key)), "first");
  using namespace std::string_literals;
  const std::string value = "пароль \"with\" quotes\n\ttabs and a NUL\0inside"s;
  ASSERT_EQ(value.back(), 'e');
  test::waitFor(store.write(key, value));
  EXPECT_EQ(test::waitFor(store.read(key)), value);
  test::waitFor(store.remove(key));
  EXPECT_EQ(test::waitFor(store.read(key)), std::nullopt);
  test::waitFor(store.remove(key));  // removing again is fine
}

TEST_F(KeychainTest, KeysAreSeparate) {
  test::waitFor(store.write("a", "1"));
  test::waitFor(store.write("a::a::x", "2"));
  EXPECT_EQ(test::waitFor(store.read("a")), "1");
  EXPECT_EQ(test::waitFor(store.read("a::a::x")), "2");
  test::waitFor(store.remove("a"));
  EXPECT_EQ(test::waitFor(store.read("a::a::x")), "2");
  test::waitFor(store.remove("a::a::x"));
}

TEST_F(KeychainTest, HoldsALongServerListAcrossRepositories) {
  QTemporaryDir dir;
  PrefsStore prefs(dir.filePath("prefs.json"));
  std::vector<Server> servers;
  for (int i = 0; i < 400; ++i) {
    servers.push_back(Server::vless({.id = "id-" + std::to_string(i),
                                     .name = "Server " + std::to_string(i),
                                     .address = "198.51.100." + std::to_string(i % 250),
                                     .port = 443,
                                     .uuid = "d0c8b1e6-1111-4222-8333-" + std::to_string(100000000000 + i)}));
  }
  {
    ServerRepository repo(prefs, store);
    test::waitFor(repo.save(servers));
  }
  ServerRepository reopened(prefs, store);
  test::waitFor(reopened.load());
  EXPECT_EQ(reopened.getAll(), servers);
  test::waitFor(store.remove(std::string(ServerRepository::kStorageKey)));
}

// Without a reachable secret service every operation fails with a
// StorageError instead of waiting forever. Runs in a child process so the
// broken bus address cannot disturb the other tests' connection.
TEST(KeychainUnreachableTest, OperationsFailInsteadOfHanging) {
  if (qEnvironmentVariableIsSet("QL_KEYCHAIN_CHILD")) {
    KeychainSecureStore store(QStringLiteral("Quillon Link unreachable"));
    EXPECT_THROW(test::waitFor(store.write("k", "v")), StorageError);
    EXPECT_THROW(test::waitFor(store.read("k")), StorageError);
    EXPECT_THROW(test::waitFor(store.remove("k")), StorageError);
    return;
  }
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QL_KEYCHAIN_CHILD", "1");
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=KeychainUnreachableTest.OperationsFailInsteadOfHanging")});
  ASSERT_TRUE(child.waitForFinished(120'000)) << "the child hung";
  EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
}

}  // namespace
}  // namespace ql
