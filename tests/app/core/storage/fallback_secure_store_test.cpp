// The secure store that falls back to a private file when no Secret Service
// answers, with the in-memory store standing in for the keyring and a
// scripted answer for the Secret Service. The real keyring appearing later
// is in tests/app/core/storage/keychain.
#include "app/core/storage/fallback_secure_store.h"

#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/storage_error.h"
#include "tests/app/core/storage/storage_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ql::test {
namespace {

using namespace std::string_literals;

class ScriptedProbe : public SecretServiceProbe {
 public:
  bool up = false;
  int asked = 0;
  QCoro::Task<bool> answers(std::chrono::milliseconds) override {
    ++asked;
    co_return up;
  }
};

mode_t modeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class FallbackSecureStoreTest : public TempDirTest {
 protected:
  QString folder() const { return dir_.filePath("data/secrets"); }
  QString filePath() const { return folder() + "/secrets.json"; }

  MemorySecureStore keyring;
  ScriptedProbe probe;
  RecordingNotes notes;
  FallbackSecureStore store{keyring, SecretsFile(folder()), probe, notes};
};

TEST_F(FallbackSecureStoreTest, WithoutASecretServiceSecretsLiveInAPrivateFile) {
  const std::string binary = "tok\0en\n\xff"s;
  wait(store.write("quilvpn.billing.access_token.v1", binary));
  wait(store.write("quilvpn.servers.v1", "[]"));
  wait(store.write("quilvpn.servers.v1", "[{\"id\":\"a\"}]"));
  EXPECT_EQ(wait(store.read("quilvpn.billing.access_token.v1")), binary);
  EXPECT_EQ(wait(store.read("quilvpn.servers.v1")), "[{\"id\":\"a\"}]");
  EXPECT_EQ(wait(store.read("absent")), std::nullopt);
  wait(store.remove("quilvpn.billing.access_token.v1"));
  EXPECT_EQ(wait(store.read("quilvpn.billing.access_token.v1")), std::nullopt);

  EXPECT_TRUE(keyring.entries().empty());
  EXPECT_EQ(modeOf(filePath()), 0600u);
  EXPECT_EQ(modeOf(folder()), 0700u);
  // Said once in the error log, naming the file, however many operations.
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_NE(notes.notes[0].second.find(filePath().toStdString()), std::string::npos) << notes.notes[0].second;

  // A new store over the same file (the next run) finds them.
  FallbackSecureStore again(keyring, SecretsFile(folder()), probe, notes);
  EXPECT_EQ(wait(again.read("quilvpn.servers.v1")), "[{\"id\":\"a\"}]");
}

TEST_F(FallbackSecureStoreTest, SecretsMoveIntoAServiceThatAnswersLaterAndTheFileGoes) {
  // The keyring holds what an earlier run wrote there.
  keyring.put("kept", "from the keyring");
  keyring.put("removed meanwhile", "old");
  keyring.put("changed meanwhile", "old");

  wait(store.write("changed meanwhile", "new"));
  wait(store.write("written meanwhile", "fresh"));
  wait(store.remove("removed meanwhile"));
  ASSERT_TRUE(QFile::exists(filePath()));

  probe.up = true;
  EXPECT_EQ(wait(store.read("kept")), "from the keyring");
  EXPECT_FALSE(QFile::exists(filePath()));
  EXPECT_EQ(keyring.entries(),
            (std::map<std::string, std::string>{
                {"changed meanwhile", "new"}, {"kept", "from the keyring"}, {"written meanwhile", "fresh"}}));
  // From now on everything goes to the keyring.
  wait(store.write("later", "x"));
  EXPECT_EQ(keyring.entries().at("later"), "x");
  EXPECT_FALSE(QFile::exists(filePath()));
}

TEST_F(FallbackSecureStoreTest, AMoveThatFailsKeepsTheFileAsTheTruthUntilItSucceeds) {
  keyring.put("only in the keyring", "k");
  wait(store.write("a", "1"));
  wait(store.remove("only in the keyring"));

  probe.up = true;
  keyring.setFailing(true);
  // The keyring answers but refuses the move: the file keeps everything,
  // and the operations go on against it.
  wait(store.write("b", "2"));
  EXPECT_EQ(wait(store.read("a")), "1");
  EXPECT_EQ(wait(store.read("only in the keyring")), std::nullopt);
  EXPECT_TRUE(QFile::exists(filePath()));
  EXPECT_EQ(keyring.entries().at("only in the keyring"), "k");

  keyring.setFailing(false);
  EXPECT_EQ(wait(store.read("b")), "2");
  EXPECT_FALSE(QFile::exists(filePath()));
  EXPECT_EQ(keyring.entries(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(notes.notes.size(), 2u);  // the fallback and the failed move, once each
}

TEST_F(FallbackSecureStoreTest, WithAServiceNoFileIsEverMade) {
  probe.up = true;
  wait(store.write("a", "1"));
  EXPECT_EQ(wait(store.read("a")), "1");
  wait(store.remove("a"));
  EXPECT_TRUE(keyring.entries().empty());
  EXPECT_FALSE(QDir(folder()).exists());
  EXPECT_TRUE(notes.notes.empty());
  // A keyring that answers and then fails is reported, not bypassed.
  keyring.setFailing(true);
  EXPECT_THROW(wait(store.write("a", "1")), StorageError);
  EXPECT_FALSE(QDir(folder()).exists());
}

TEST_F(FallbackSecureStoreTest, ADamagedFileFailsEveryOperationAndIsNeverOverwritten) {
  QDir().mkpath(folder());
  const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
  for (const QByteArray& damaged : {QByteArray("{\"a\": "), QByteArray("[1]"), QByteArray("{\"a\": 5}"),
                                    QByteArray("{\"a\": \"not base64!\"}"), "{\"a\": " + deep + ", \"b\": null}"}) {
    SCOPED_TRACE(damaged.left(40).toStdString());
    QFile f(filePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(damaged);
    f.close();
    for (bool up : {false, true}) {
      probe.up = up;
      EXPECT_THROW(wait(store.write("b", "2")), StorageError);
      EXPECT_THROW(wait(store.read("b")), StorageError);
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged);
    EXPECT_TRUE(keyring.entries().empty());
  }
}

TEST_F(FallbackSecureStoreTest, OperationsRunInTheOrderTheyWereStarted) {
  // Started together: the move into the keyring, when it comes, finds every
  // write that was started before it.
  auto w1 = store.write("a", "1");
  auto w2 = store.write("a", "2");
  probe.up = true;
  auto r = store.read("a");
  wait(std::move(w1));
  wait(std::move(w2));
  EXPECT_EQ(wait(std::move(r)), "2");
}

}  // namespace
}  // namespace ql::test
